#include "relay/options.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "relay/redis_client.h"

namespace relay {
namespace {

// A whole decimal number of the type's range, nothing around it.
template <class T>
bool readNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// A number of milliseconds, from 1 ms to a day.
bool readMilliseconds(std::string_view text, std::chrono::milliseconds& out) {
  unsigned ms = 0;
  if (!readNumber(text, ms) || ms == 0 || ms > 24u * 3600 * 1000) return false;
  out = std::chrono::milliseconds(ms);
  return true;
}

// A count from `least` to a million (the per-address ones are multiplied
// for the wider IPv6 networks).
bool readCount(std::string_view text, unsigned& out, unsigned least = 1) {
  unsigned n = 0;
  if (!readNumber(text, n) || n < least || n > 1'000'000) return false;
  out = n;
  return true;
}

// Letters, digits and ":_-", up to 64: a prefix that cannot change what
// the scripts' key names mean.
bool isKeyPrefix(std::string_view prefix) {
  return !prefix.empty() && prefix.size() <= 64 && std::all_of(prefix.begin(), prefix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '-';
  });
}

// ADDRESS[/PREFIX][,...], added to what earlier ones gave.
bool readAddresses(std::string_view text, addressList& out) {
  std::optional<addressList> list = addressList::parse(text);
  if (!list) return false;
  out.add(*list);
  return true;
}

// One option as the parser takes it: its name with the dashes, and its
// value if one was given; why it is not taken, empty when it is.
using optionTaker = std::function<std::string(const std::string& name, const std::optional<std::string>& value)>;

constexpr std::string_view blanks = " \t\r";

// A configuration file: one option a line, its name (the long option's,
// without the dashes), then its value, the rest of the line; a flag by its
// name alone. Blank lines and lines whose first character is # are skipped.
// Why a line is not taken comes with the file's name and the line's number.
std::string readConfig(const std::string& file, const optionTaker& take) {
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(file, ec)) in.open(file);
  if (!in.is_open()) return "cannot read the configuration file " + file;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    std::string_view rest(text);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(blanks)));
    rest.remove_suffix(rest.size() - std::min(rest.size(), rest.find_last_not_of(blanks) + 1));
    if (rest.empty() || rest.front() == '#') continue;
    const std::string name(rest.substr(0, rest.find_first_of(blanks)));
    rest.remove_prefix(name.size());
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(blanks)));
    std::optional<std::string> value;
    if (!rest.empty()) value = std::string(rest);
    std::string problem = name == "config" ? "config is not taken in a configuration file" : take("--" + name, value);
    if (!problem.empty()) return file + ":" + std::to_string(number) + ": " + problem;
  }
  if (in.bad()) return "cannot read the configuration file " + file;
  return {};
}

}  // namespace

bool isNodeName(std::string_view text) {
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string usageText() {
  return "usage: relay [--config FILE] [--listen ADDRESS] [--port N] [--cert FILE --key FILE] [--web FOLDER]\n"
         "             [--id-file FILE] [--console | --control PATH] [--trace] [--log-format text|json]\n"
         "             [--drain-grace SECONDS]\n"
         "             [--reserve-minutes N] [--hellos-per-address N] [--hello-every-ms N]\n"
         "             [--ask-pause-ms N] [--ask-pause-max-ms N] [--ping-every-ms N] [--idle-ms N]\n"
         "             [--unregistered-per-address N] [--registered-per-address N] [--connections N]\n"
         "             [--accepts-per-address N] [--accept-every-ms N] [--queue-budget-mib N]\n"
         "             [--origin URL]... [--bench]\n"
         "             [--node NAME] [--proxy-from ADDRESS[/PREFIX][,...]] [--metrics-from ADDRESS[/PREFIX][,...]]\n"
         "             [--redis URL [--redis-prefix PREFIX]]\n";
}

std::variant<commandLine, std::string> parseCommandLine(const std::vector<std::string>& args) {
  commandLine line;
  serverOptions& options = line.server;
  // The configuration file is read first; what the command line gives
  // replaces what it said, the list of origins as a whole.
  bool fromFile = false;
  bool originsFromLine = false;
  // Options that take a value: where it goes, false when it does not fit.
  const std::map<std::string, std::function<bool(std::string_view)>, std::less<>> withValue = {
      {"--port", [&](std::string_view v) { return readNumber(v, options.port); }},
      {"--reserve-minutes",
       [&](std::string_view v) {
         unsigned minutes = 0;
         if (!readNumber(v, minutes) || minutes > 7 * 24 * 60) return false;
         options.limits.reserveFor = std::chrono::minutes(minutes);
         return true;
       }},
      {"--hellos-per-address", [&](std::string_view v) { return readNumber(v, options.limits.helloBurst); }},
      {"--hello-every-ms", [&](std::string_view v) { return readMilliseconds(v, options.limits.helloEvery); }},
      {"--ask-pause-ms", [&](std::string_view v) { return readMilliseconds(v, options.limits.askPause); }},
      {"--ask-pause-max-ms", [&](std::string_view v) { return readMilliseconds(v, options.limits.askPauseMax); }},
      {"--ping-every-ms", [&](std::string_view v) { return readMilliseconds(v, options.pingEvery); }},
      {"--idle-ms", [&](std::string_view v) { return readMilliseconds(v, options.idleTimeout); }},
      {"--unregistered-per-address",
       [&](std::string_view v) { return readCount(v, options.connections.unregisteredPerKey); }},
      {"--registered-per-address",
       [&](std::string_view v) { return readCount(v, options.connections.registeredPerKey); }},
      {"--connections", [&](std::string_view v) { return readCount(v, options.connections.inAll); }},
      {"--accepts-per-address", [&](std::string_view v) { return readCount(v, options.acceptBurst, 0); }},
      {"--accept-every-ms", [&](std::string_view v) { return readMilliseconds(v, options.acceptEvery); }},
      {"--queue-budget-mib",
       [&](std::string_view v) {
         std::size_t mib = 0;
         if (!readNumber(v, mib) || mib > (std::size_t(1) << 20)) return false;
         options.queuedBytesBudget = mib * 1024 * 1024;
         return true;
       }},
      {"--listen", [&](std::string_view v) { return options.address = v, true; }},
      {"--cert", [&](std::string_view v) { return options.certFile = v, true; }},
      {"--key", [&](std::string_view v) { return options.keyFile = v, true; }},
      {"--web", [&](std::string_view v) { return options.webFolder = v, true; }},
      {"--id-file", [&](std::string_view v) { return options.idFile = v, !v.empty(); }},
      {"--control", [&](std::string_view v) { return line.control = v, true; }},
      {"--origin",
       [&](std::string_view v) {
         if (!fromFile && !originsFromLine) options.origins.clear();
         originsFromLine = !fromFile;
         return options.origins.emplace_back(v), true;
       }},
      {"--node", [&](std::string_view v) { return isNodeName(v) && (options.nodeName = v, true); }},
      {"--proxy-from", [&](std::string_view v) { return readAddresses(v, options.proxyFrom); }},
      {"--metrics-from", [&](std::string_view v) { return readAddresses(v, options.metricsFrom); }},
      {"--redis",
       [&](std::string_view v) {
         options.redisUrl = v;
         return std::holds_alternative<redisClient::options>(redisClient::parseUrl(v));
       }},
      {"--redis-prefix", [&](std::string_view v) { return options.redisPrefix = v, isKeyPrefix(v); }},
      {"--log-format",
       [&](std::string_view v) {
         options.jsonLog = v == "json";
         return v == "json" || v == "text";
       }},
      {"--drain-grace",
       [&](std::string_view v) {
         unsigned seconds = 0;
         if (!readNumber(v, seconds) || seconds > 24 * 3600) return false;
         options.drainGrace = std::chrono::seconds(seconds);
         return true;
       }},
  };
  // Options without a value.
  const std::map<std::string, std::function<void()>, std::less<>> flags = {
      {"--console", [&] { line.console = true; }},
      {"--trace", [&] { options.trace = true; }},
      {"--bench", [&] { options.serveBench = true; }},
  };
  const optionTaker take = [&](const std::string& name, const std::optional<std::string>& value) -> std::string {
    // named as the user wrote it: with dashes on the command line, without in the file
    const std::string shown = fromFile ? name.substr(2) : name;
    if (auto flag = flags.find(name); flag != flags.end()) {
      if (value) return shown + " takes no value";
      flag->second();
      return {};
    }
    auto option = withValue.find(name);
    if (option == withValue.end()) return "unknown option: " + shown;
    if (!value) return shown + " needs a value";
    // a Redis URL may carry a password: never repeated back
    if (!option->second(*value)) return "not a value for " + shown + (name == "--redis" ? "" : ": " + *value);
    return {};
  };

  std::optional<std::string> config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--config") continue;
    if (i + 1 == args.size()) return "--config needs a value";
    if (config) return "--config is given twice";
    config = args[++i];
  }
  if (config) {
    fromFile = true;
    if (std::string problem = readConfig(*config, take); !problem.empty()) return problem;
    fromFile = false;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config") {
      ++i;
      continue;
    }
    std::optional<std::string> value;
    if (withValue.contains(arg) && i + 1 < args.size()) value = args[++i];
    if (std::string problem = take(arg, value); !problem.empty()) return problem;
  }
  if (!options.redisUrl.empty() && options.nodeName.empty()) return "--redis needs --node NAME: the node's name";
  if (!options.redisUrl.empty() && !options.idFile.empty())
    return "--id-file is for a relay on its own: with --redis the ID bindings live in Redis";
  // The console's view of a host needs the host's messages that go nowhere.
  if (line.console || !line.control.empty()) options.trace = true;
  return line;
}

std::string exposureWarning(const serverOptions& options) {
  if (!options.certFile.empty() || !options.origins.empty()) return {};
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(options.address, ec);
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  if (address.is_loopback()) return {};
  return "warning: listening on " + options.address +
         " over plain HTTP without --origin: a page of any site whose name is pointed at this address can "
         "talk to the relay as its own page; give --origin with the address people open, or --cert and --key";
}

}  // namespace relay
