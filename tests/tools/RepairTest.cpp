// Damaged recordings through tvrtool: check lists each damaged span and
// --strict keeps the old stop-at-first-damage answer, info counts the spans,
// and repair writes a recording that passes check and shows the damaged
// one's picture at every moment, with its voice records byte for byte.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/RecordWalker.h"
#include "core/SeekEngine.h"
#include "core/Timeline.h"
#include "testkit/DamageKit.h"
#include "tools/ToolRun.h"

using namespace tvr;
using namespace tvr::test;

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

std::vector<std::vector<uint8_t>> VoicePayloads(const std::string& path) {
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  std::vector<std::vector<uint8_t>> voice;
  TRecord record;
  while (walker.Next(record, TPayloads::Voice) == ReadStatus::Ok) {
    if (record.Header.Kind == rkVoice) voice.push_back(record.Payload);
  }
  return voice;
}

class Repair : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

// Ten smashed headers and a recording cut and another appended: each span
// is listed, repair keeps everything else, and the repaired recording plays
// picture for picture what the damaged one plays.
TEST_F(Repair, DamagedSessionIsListedRepairedAndPlaysTheSame) {
  TSessionShape shape;
  shape.Seconds = 40;
  const TSessionFile session = MakeTerminalSession(shape);
  const TDamaged smashed = Damage(session, {"smashed", TDamageKind::SmashHeaders, 10, 12}, 21);
  const TDamaged damaged =
      Damage(TSessionFile{smashed.Bytes, RecordsOf(smashed.Bytes)}, {"appended", TDamageKind::CutAndAppend, 1, 0}, 22);
  WriteBytes(Path("damaged.tvr"), damaged.Bytes);

  const TRun check = RunTool({"check", Path("damaged.tvr")});
  EXPECT_EQ(check.ExitCode, 1) << check.Out << check.Err;
  const int spans = Count(check.Out, "damaged span of ");
  EXPECT_GE(spans, 8) << check.Out;
  // Voice resumes after every span; pictures at a key frame, unless the
  // next damage comes first.
  EXPECT_EQ(Count(check.Out, "voice resumed at "), spans) << check.Out;
  EXPECT_GE(Count(check.Out, "pictures at the key frame at "), spans / 2) << check.Out;
  EXPECT_NE(check.Out.find("damaged span" + std::string(spans == 1 ? "" : "s") + " passed over"), std::string::npos)
      << check.Out;

  // --strict: the walk stops at the first damage, as it always did.
  const TRun strict = RunTool({"check", "--strict", Path("damaged.tvr")});
  EXPECT_EQ(strict.ExitCode, 1);
  EXPECT_EQ(Count(strict.Out, "damaged span"), 0) << strict.Out;
  EXPECT_LT(strict.Out.size(), check.Out.size());

  const TRun info = RunTool({"info", "--json", Path("damaged.tvr")});
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(info.Out)).object();
  EXPECT_EQ(json["damagedSpans"].toInt(), spans);
  EXPECT_GT(json["lostBytes"].toDouble(), 0);

  const TRun dry = RunTool({"repair", "--dry-run", Path("damaged.tvr"), Path("repaired.tvr")});
  EXPECT_EQ(dry.ExitCode, 0) << dry.Err;
  EXPECT_FALSE(QFile::exists(Path("repaired.tvr")));
  const TRun repair = RunTool({"repair", Path("damaged.tvr"), Path("repaired.tvr")});
  ASSERT_EQ(repair.ExitCode, 0) << repair.Out << repair.Err;
  EXPECT_NE(repair.Out.find("dropped: " + std::to_string(spans) + " damaged spans"), std::string::npos) << repair.Out;
  const TRun again = RunTool({"check", Path("repaired.tvr")});
  EXPECT_EQ(again.ExitCode, 0) << again.Out;

  // The same picture at every moment, the same voice.
  TSeekOptions options;
  options.BuildCheckpoints = false;
  TSeekEngine before(Path("damaged.tvr").toStdString(), options), after(Path("repaired.tvr").toStdString(), options);
  EXPECT_EQ(before.Timeline().DurationMs(), after.Timeline().DurationMs());
  int compared = 0;
  for (int64_t ms = 0; ms < before.Timeline().DurationMs(); ms += 97) {
    const TStill a = before.PictureAt(ms), b = after.PictureAt(ms);
    ASSERT_EQ(a.Bmp, b.Bmp) << ms;
    compared += a.Bmp.empty() ? 0 : 1;
  }
  EXPECT_GT(compared, 300);
  EXPECT_EQ(VoicePayloads(Path("damaged.tvr").toStdString()), VoicePayloads(Path("repaired.tvr").toStdString()));
}

// A clean recording: check says intact, and repair writes it back byte for
// byte.
TEST_F(Repair, CleanRecordingIsWrittenBackAsItWas) {
  TSessionShape shape;
  shape.Seconds = 10;
  const TSessionFile session = MakeTerminalSession(shape);
  WriteBytes(Path("clean.tvr"), session.Bytes);
  const TRun check = RunTool({"check", Path("clean.tvr")});
  EXPECT_EQ(check.ExitCode, 0) << check.Out;
  EXPECT_EQ(check.Out.rfind("intact: ", 0), 0u) << check.Out;
  const TRun repair = RunTool({"repair", Path("clean.tvr"), Path("copy.tvr")});
  ASSERT_EQ(repair.ExitCode, 0) << repair.Err;
  EXPECT_EQ(ReadBytes(Path("copy.tvr")), session.Bytes);
  // Never onto its input.
  const TRun onto = RunTool({"repair", "--force", Path("clean.tvr"), Path("clean.tvr")});
  EXPECT_EQ(onto.ExitCode, 2);
  EXPECT_EQ(ReadBytes(Path("clean.tvr")), session.Bytes);
}

}  // namespace
