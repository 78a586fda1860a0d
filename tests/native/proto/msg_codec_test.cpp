#include "proto/json_encode.h"

#include <gtest/gtest.h>

#include <random>

#include "proto/msg.h"

namespace {

TEST(DecodeMsg, AcceptedMessages) {
  using proto::DecodeMsg;
  auto m = DecodeMsg(R"({"type":"req","rid":7,"ip":"10.0.0.9","extra":{"a":[1,2]},"x":0.25,"y":1})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Type, "req");
  EXPECT_EQ(m->Rid, 7);
  EXPECT_EQ(m->IP, "10.0.0.9");
  EXPECT_EQ(m->X, 0.25);
  EXPECT_EQ(m->Y, 1.0);

  struct row {
    const char* json;
    std::string type;
    bool on;
    std::int64_t i;
    std::uint32_t id;
  };
  for (row r : {
           row{R"({"Type":"viewer","ON":true})", "viewer", true, 0, 0},
           row{R"({"type":"a","Type":"b"})", "b", false, 0, 0},  // later key wins
           row{R"({"Type":"b","type":"a"})", "a", false, 0, 0}, row{R"({"on":true,"on":false})", "", false, 0, 0},
           row{R"({"on":true,"on":null})", "", true, 0, 0},  // null leaves the field
           row{R"({"type":null,"i":-0})", "", false, 0, 0},
           row{R"({"i":-9223372036854775808})", "", false, INT64_MIN, 0},
           row{R"({"i":9223372036854775807})", "", false, INT64_MAX, 0},
           row{R"({"id":4294967295})", "", false, 0, 4294967295u}, row{R"({"\u0069":5})", "", false, 5, 0},
           row{"{\"\xE2\x84\xAA\":3,\"i\":1}", "", false, 1, 0},  // Kelvin sign folds to k
       }) {
    auto d = DecodeMsg(r.json);
    ASSERT_TRUE(d) << r.json;
    EXPECT_EQ(d->Type, r.type) << r.json;
    EXPECT_EQ(d->On, r.on) << r.json;
    EXPECT_EQ(d->I, r.i) << r.json;
    EXPECT_EQ(d->ID, r.id) << r.json;
  }
  EXPECT_EQ(DecodeMsg("{\"\xE2\x84\xAA\":3}")->K, 3);
}

TEST(DecodeMsg, DroppedMessages) {
  for (const char* bad : {
           "",
           "null",
           "[]",
           "5",
           "\"s\"",
           "{",
           "{\"a\":1}x",
           "{'a':1}",
           R"({"on":"true"})",
           R"({"on":1})",
           R"({"i":1.5})",
           R"({"i":1e2})",
           R"({"i":1.0})",
           R"({"i":"5"})",
           R"({"i":9223372036854775808})",
           R"({"i":18446744073709551616})",
           R"({"id":-1})",
           R"({"id":4294967296})",
           R"({"type":5})",
           R"({"type":{}})",
           R"({"s":[]})",
           R"({"x":"0.5"})",
           R"({"x":1e400})",
           "{\"type\":\"\xFF\"}",
       }) {
    EXPECT_FALSE(proto::DecodeMsg(bad)) << bad;
  }
}

// Damaged messages from a relay: cut, bytes flipped, random noise. Every
// outcome is acceptable except a crash (run under the sanitizers too).
TEST(DecodeMsg, SurvivesDamagedInput) {
  std::mt19937 random(7);
  const std::string good =
      R"({"type":"req","rid":7,"ip":"10.0.0.9","t":"q","x":0.5,"id":3,"on":true,"n":[1,{"a":null}]})";
  int decoded = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string s = good;
    switch (i % 3) {
      case 0: s.resize(random() % s.size()); break;
      case 1:
        for (int k = 0; k < 3; ++k) s[random() % s.size()] = static_cast<char>(random());
        break;
      default:
        s.assign(random() % 64, '\0');
        for (char& c : s) c = "{}[]\":,0123456789.eE+-tnrufals\\ "[random() % 33];
        break;
    }
    decoded += proto::DecodeMsg(s).has_value();
  }
  EXPECT_GT(decoded, 0);
  // Deep nesting under an unknown key is skipped, not a crash.
  EXPECT_TRUE(proto::DecodeMsg("{\"deep\":" + std::string(100, '[') + std::string(100, ']') + ",\"t\":\"x\"}"));
}

TEST(EncodeJSON, SortedCompactEscaped) {
  using proto::JsonArray;
  using proto::JsonObject;
  struct row {
    JsonObject value;
    const char* json;
  };
  for (const row& r : {
           row{{{"type", "pong"}, {"n", 123}}, R"({"n":123,"type":"pong"})"},
           row{{{"type", "note"}, {"msg", "<a&b>"}}, R"({"msg":"\u003ca\u0026b\u003e","type":"note"})"},
           row{{{"s", "\xE2\x80\xA8\xE2\x80\xA9"}}, R"({"s":"\u2028\u2029"})"},
           row{{{"s", "a\xFF"}}, "{\"s\":\"a\xEF\xBF\xBD\"}"},
           row{{{"s", "q\"\\\n"}}, R"({"s":"q\"\\\n"})"},
           row{{{"auto", true}, {"id", 4294967295u}, {"i", -1}}, R"({"auto":true,"i":-1,"id":4294967295})"},
           row{{{"list", JsonArray{JsonObject{{"w", 1920}, {"p", true}, {"h", 1080}}}}, {"cur", 0}},
               R"({"cur":0,"list":[{"h":1080,"p":true,"w":1920}]})"},
           row{{{"k", 1}, {"k", 2}}, R"({"k":2})"},
           row{{}, "{}"},
       }) {
    EXPECT_EQ(proto::EncodeJSON(r.value), r.json);
  }
}

}  // namespace

namespace {

// A message is told apart once, by "type" when it has one and by "t"
// otherwise; an unknown or empty name is no kind at all (for input: no
// call is made).
TEST(KindOf, RelayByTypeViewerByT) {
  using proto::MsgKind;
  struct row {
    const char* json;
    MsgKind kind;
  };
  for (row r : {
           row{R"({"type":"req"})", MsgKind::request},
           row{R"({"type":"viewer","t":"mm"})", MsgKind::viewer},
           row{R"({"type":"zz","t":"mm"})", MsgKind::unknown},
           row{R"({"t":"mm"})", MsgKind::mouseMove},
           row{R"({"t":"getfiles"})", MsgKind::getFiles},
           row{R"({"t":"sas"})", MsgKind::ctrlAltDel},
           row{R"({"t":"timing","on":true})", MsgKind::timing},
           row{R"({"t":"ack","n":3})", MsgKind::ack},
           row{R"({"type":"timing"})", MsgKind::unknown},  // the host's own record, never the relay's
           row{R"({"t":"zz","x":0.5,"y":0.5,"d":1,"k":65})", MsgKind::unknown},
           row{R"({"t":"","x":0.5,"y":0.5})", MsgKind::unknown},
           row{R"({"t":"MM"})", MsgKind::unknown},
       }) {
    SCOPED_TRACE(r.json);
    auto m = proto::DecodeMsg(r.json);
    ASSERT_TRUE(m);
    EXPECT_EQ(proto::KindOf(*m), r.kind);
  }
}

}  // namespace
