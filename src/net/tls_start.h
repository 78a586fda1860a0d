// Starts OpenSSL for the process without reading any configuration file
// (whatever OPENSSL_CONF names or its built-in folder holds), so nothing on
// disk can make it load a provider or engine. Call once at start, before
// any other thread; false when OpenSSL could not start (every wss dial then
// fails on its own).
#pragma once

namespace host {

[[nodiscard]] bool startTLS();

}  // namespace host
