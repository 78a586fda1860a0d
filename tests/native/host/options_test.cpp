/*
 * Checks host::parseOptions on argument lists: the spellings each option accepts and the values
 * they give, the message and exit status 2 for bad input, and help ending with status 0. Both the
 * error text and the help text end with optionList for the same program name, so this file also
 * checks what that list contains.
 */
#include "host/options.h"

#include <gtest/gtest.h>

namespace {

using args = std::vector<std::string>;

TEST(Options, AcceptedForms) {
  struct row {
    args in;
    std::string server;
    bool tray;
    std::int64_t level;
    bool debug;
  };
  // Parsing stops at the first argument that is not an option, including a lone "-" and "--", so
  // any -debug after one of those stays unset. Integers accept 0x hexadecimal, octal with a
  // leading 0 (010 gives 8) and underscores. A repeated option keeps its last value, and booleans
  // take forms such as =false and =T.
  for (const row& r : {
           row{{}, "", false, 1, false},
           row{{"-server", "1.2.3.4:80"}, "1.2.3.4:80", false, 1, false},
           row{{"--server=ws://x/y"}, "ws://x/y", false, 1, false},
           row{{"-server="}, "", false, 1, false},
           row{{"-server", "-tray"}, "-tray", false, 1, false},  // a text option takes the next argument as is
           row{{"-tray", "-debug"}, "", true, 1, true},
           row{{"-tray=false", "--debug=T"}, "", false, 1, true},
           row{{"-debug", "false", "-tray"}, "", false, 1, true},  // a switch takes no next argument; parsing stops
           row{{"-level", "9"}, "", false, 9, false},
           row{{"-level=-3"}, "", false, -3, false},
           row{{"-level", "0x1f"}, "", false, 31, false},
           row{{"-level=010"}, "", false, 8, false},
           row{{"-level=1_000"}, "", false, 1000, false},
           row{{"-level=2", "-level=5"}, "", false, 5, false},
           row{{"-tray", "rest", "-debug"}, "", true, 1, false},
           row{{"-", "-debug"}, "", false, 1, false},
           row{{"--", "-debug"}, "", false, 1, false},
       }) {
    auto p = host::parseOptions(r.in, "VelmoraHost.exe");
    SCOPED_TRACE(::testing::PrintToString(r.in));
    // An empty exitStatus means success; errors is streamed so that a failing row shows the
    // parser's message.
    ASSERT_FALSE(p.exitStatus) << p.errors;
    EXPECT_EQ(p.values.server, r.server);
    EXPECT_EQ(p.values.tray, r.tray);
    EXPECT_EQ(p.values.level, r.level);
    EXPECT_EQ(p.values.debug, r.debug);
  }
}

TEST(Options, ErrorsEndWithStatusTwoAndTheOptionList) {
  struct row {
    args in;
    std::string message;
  };
  // In each row the message is followed by a newline and then the full option list.
  for (const row& r : {
           row{{"-port", "1"}, "flag provided but not defined: -port"},
           row{{"-level", "abc"}, "invalid value \"abc\" for flag -level: parse error"},
           row{{"-level=1.5"}, "invalid value \"1.5\" for flag -level: parse error"},
           row{{"-level=99999999999999999999"},
               "invalid value \"99999999999999999999\" for flag -level: value out of range"},
           row{{"-level"}, "flag needs an argument: -level"},
           row{{"-tray=yes"}, "invalid boolean value \"yes\" for -tray: parse error"},
           row{{"---tray"}, "bad flag syntax: ---tray"},
           row{{"-=x"}, "bad flag syntax: -=x"},
       }) {
    auto p = host::parseOptions(r.in, "VelmoraHost.exe");
    SCOPED_TRACE(::testing::PrintToString(r.in));
    EXPECT_EQ(p.exitStatus, 2);
    EXPECT_EQ(p.errors, r.message + "\n" + host::optionList("VelmoraHost.exe"));
  }
}

TEST(Options, HelpEndsWithStatusZero) {
  for (const char* h : {"-h", "-help", "--help"}) {
    // The help flag sits after -tray and before the undefined -bogus, yet no error appears, so
    // parsing ends at the help flag.
    auto p = host::parseOptions({"-tray", h, "-bogus"}, "VelmoraHost.exe");
    EXPECT_EQ(p.exitStatus, 0);
    EXPECT_EQ(p.help, host::optionList("VelmoraHost.exe"));
    EXPECT_TRUE(p.errors.empty());
  }
  std::string list = host::optionList("VelmoraHost.exe");
  // The list carries each option's description, and text and integer options show their type after
  // the name.
  for (const char* text : {"중계 서버 주소 (예: 192.168.0.10:8080)", "창 없이 트레이로 시작 (자동 실행용)",
                           "시작 화질 단계 0(최고)~6(최저). 이후 회선 상태에 따라 자동 조절 (default 1)",
                           "로그를 velmora.log에 기록", "-server string", "-level int"})
    EXPECT_NE(list.find(text), std::string::npos) << text;
}

}  // namespace
