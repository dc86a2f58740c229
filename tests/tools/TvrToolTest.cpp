// tvrtool as a process, on recordings made by our writer.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <climits>
#include <functional>

#include "image/BmpImage.h"
#include "core/TvrWriter.h"
#include "image/BmpEncode.h"
#include "image/TestImages.h"
#include "tools/ToolRun.h"

using namespace tvr;
using namespace tvr::test;

namespace {

const TBmpLayout kRgb24{.Name = "Rgb24", .BitCount = 24};

// Each row takes 33 x 3 = 99 bytes and is padded to 100, so the padding byte is part of every
// byte-for-byte comparison.
std::vector<uint8_t> PictureA() { return EncodeBmp(RgbPicture(33, 7), kRgb24); }
// Keeps the size and layout of PictureA, which lets a delta frame lead from one to the other; only
// x 3 to 19 of row 2 are set to white.
std::vector<uint8_t> PictureB() {
  QImage image = RgbPicture(33, 7);
  for (int x = 3; x < 20; ++x) image.setPixel(x, 2, qRgb(255, 255, 255));
  return EncodeBmp(image, kRgb24);
}

// The number of bytes written so far, which is the offset where the next record will start. Call
// it before adding the record whose offset is wanted.
int64_t At(const TTvrWriter& w) { return int64_t(w.Bytes().size()); }

class TvrTool : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return FDir.filePath(name); }
  // The writer's records, then tail (a cut-short record, say).
  QString Save(const QString& name, const TTvrWriter& w, const std::vector<uint8_t>& tail = {}) const {
    // The tail goes onto a copy, so the writer does not count it: after Save, At(w) still gives
    // the offset where the tail begins.
    std::vector<uint8_t> bytes = w.Bytes();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    WriteBytes(Path(name), bytes);
    return Path(name);
  }
  QTemporaryDir FDir;
};

// ---- Errors: one line on stderr, exit status 2, nothing on stdout ----------

struct ErrorCase {
  const char* Name;
  QStringList Args;     // "D" stands for the test's directory
  std::string Message;  // likewise
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its output
// rather than a dump of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.Name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one TvrTool already has.
class ToolErrors : public TvrTool, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ToolErrors, OneClearLine) {
  // Every case gets the same set of files, whichever it names. rec.tvr is intact, so the cases
  // that use it can fail only because of their other arguments.
  TTvrWriter w;
  w.AddKeyFrame(PictureA(), 40);
  Save("rec.tvr", w);
  WriteBytes(Path("empty.tvr"), {});
  WriteBytes(Path("plain.txt"), {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 'i', 'n', 'g', '\n'});
  ASSERT_TRUE(RgbPicture(5, 5).save(Path("picture.png"), "PNG"));
  ASSERT_TRUE(QDir(FDir.path()).mkdir("subdir"));

  const QString d = FDir.path();
  QStringList args;
  // Only a "D" followed by a slash is replaced, so option names and plain words pass through
  // unchanged. The copy is needed because replace works in place.
  for (const QString& a : GetParam().Args) args << QString(a).replace("D/", d + "/");
  std::string message = GetParam().Message;
  // Replaces the "D" alone and then steps over the inserted path, so a "D/" inside that path is
  // not replaced again. With the directory /tmp/x, "D/subdir" becomes "/tmp/x/subdir" and the
  // search goes on 6 characters later, at the slash. The "DIR" in the usage texts has no slash
  // after its "D" and stays.
  for (size_t at = 0; (at = message.find("D/", at)) != std::string::npos; at += d.toStdString().size()) {
    message.replace(at, 1, d.toStdString());
  }

  const TRun run = RunTool(args);
  EXPECT_FALSE(run.Crashed);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  // Comparing the whole list makes a second line on stderr fail the test too.
  EXPECT_EQ(Lines(run.Err), std::vector<std::string>{message});
}

// The cases cover inputs that cannot be opened or are no recordings, an output path taken by a
// file, and wrong command lines. Each Name becomes part of a test name, so it must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, ToolErrors,
    ::testing::Values(
        ErrorCase{"MissingFile",
                  {"info", "D/missing.tvr"},
                  "tvrtool: Cannot open file \"D/missing.tvr\". No such file or directory"},
        ErrorCase{
            "Directory", {"check", "D/subdir"}, "tvrtool: Cannot open file \"D/subdir\". It is a folder, not a file."},
        ErrorCase{"PngFile",
                  {"frames", "D/picture.png", "D/out"},
                  "tvrtool: \"D/picture.png\": not a recording (it does not start with a frame or voice record)"},
        ErrorCase{"TextFile",
                  {"info", "--json", "D/plain.txt"},
                  "tvrtool: \"D/plain.txt\": not a recording (it does not start with a frame or voice record)"},
        ErrorCase{
            "EmptyFile", {"check", "D/empty.tvr"}, "tvrtool: \"D/empty.tvr\": the file is empty, not a recording"},
        ErrorCase{"OutputDirectoryIsAFile",
                  {"frames", "D/rec.tvr", "D/plain.txt"},
                  "tvrtool: \"D/plain.txt\" is not a directory"},
        ErrorCase{"NoCommand", {}, "usage: tvrtool COMMAND ARGUMENTS (tvrtool --help lists the commands)"},
        ErrorCase{"UnknownCommand",
                  {"play", "D/rec.tvr"},
                  "tvrtool: unknown command \"play\" (tvrtool --help lists the commands)"},
        ErrorCase{"MissingArgument", {"frames", "D/rec.tvr"}, "usage: tvrtool frames FILE DIR [--png] [--force]"},
        ErrorCase{"UnknownFlag",
                  {"info", "D/rec.tvr", "--xml"},
                  "tvrtool: info: unknown option \"--xml\"; usage: tvrtool info FILE [--json]"},
        ErrorCase{"UnknownSearchFlag",
                  {"search", "--bogus", "x", "D/rec.tvr"},
                  "tvrtool: search: unknown option \"--bogus\"; usage: tvrtool search [--json] [--lang L] [--cache-dir "
                  "DIR] PATTERN PATH..."}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- info ----------------------------------------------------------------

struct InfoCase {
  const char* Name;
  // Builds the recording; returns the problems it expects, as JSON.
  std::function<QJsonArray(TTvrWriter&)> Make;
  // Kept apart from Make because these bytes form no whole record; Save appends them after the
  // writer's own.
  std::vector<uint8_t> Tail;  // bytes after the last whole record
  QJsonObject Records;
  // The sum over the counted records of every kind, voice and unknown ones included: Intact has 40
  // + 400 + 40 + 800 = 1280. A record rejected for its size adds nothing.
  int DurationMs;
  double VoiceSeconds;
  bool Image;  // the 33 x 7, 24-bit picture; else none
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.Name; }

// The total is given by hand, not summed here, so a case states it independently of the counts by
// kind.
QJsonObject Records(int total, int key, int delta, int voice, int unknown) {
  return {{"total", total}, {"keyFrames", key}, {"deltaFrames", delta}, {"voice", voice}, {"unknown", unknown}};
}
// JSON numbers are doubles here, which hold offsets this small exactly.
QJsonObject Problem(int64_t offset, const char* text) { return {{"offset", double(offset)}, {"problem", text}}; }

class ToolInfo : public TvrTool, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(ToolInfo, ReportsCountsAndProblemsWithTheirOffsets) {
  const InfoCase& c = GetParam();
  TTvrWriter w;
  // Make fills the writer as well as naming the problems, so it has to run before Save and before
  // the size is taken.
  const QJsonArray problems = c.Make(w);
  const QString file = Save("rec.tvr", w, c.Tail);
  const int64_t size = At(w) + int64_t(c.Tail.size());

  // info exits with 0 even when it lists problems, as long as it can read the file as a recording;
  // check is the command that answers 1 for them.
  const TRun run = RunTool({"info", file, "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // Output that is not valid JSON parses to an empty object, so the comparisons below fail instead
  // of crashing.
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object();
  EXPECT_EQ(json["file"].toString(), file);
  EXPECT_EQ(json["bytes"].toInteger(), size);
  EXPECT_EQ(json["records"].toObject(), c.Records);
  EXPECT_EQ(json["durationMs"].toInteger(), c.DurationMs);
  EXPECT_DOUBLE_EQ(json["voiceSeconds"].toDouble(), c.VoiceSeconds);
  // Without a picture the key must be there with the value null: a missing key would read as
  // Undefined, which does not equal Null.
  const QJsonValue image =
      c.Image ? QJsonValue(QJsonObject{{"width", 33}, {"height", 7}, {"bitDepth", 24}}) : QJsonValue(QJsonValue::Null);
  EXPECT_EQ(json["image"], image);
  EXPECT_EQ(json["problems"].toArray(), problems) << run.Out;

  // The text form says the same.
  const TRun text = RunTool({"info", file});
  EXPECT_EQ(text.ExitCode, 0);
  const auto lines = Lines(text.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], file.toStdString() + ": " + std::to_string(size) + " bytes, " +
                          std::to_string(c.Records["total"].toInt()) + " records");
  // rfind with position 0 tests whether the line starts with the text. There must be one such line
  // for each problem in the JSON form.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("problem at byte ", 0) == 0; }),
      problems.size());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, ToolInfo,
    ::testing::Values(InfoCase{"Intact",
                               [](TTvrWriter& w) {
                                 w.AddKeyFrame(PictureA(), 40);
                                 w.AddVoice(std::vector<uint8_t>(650), 400);
                                 w.AddDeltaFrame(PictureA(), PictureB(), 40);
                                 w.AddVoice(std::vector<uint8_t>(1300), 800);
                                 return QJsonArray{};
                               },
                               {},
                               Records(4, 1, 1, 2, 0),
                               1280,
                               1.2,
                               true},
                      InfoCase{"UnknownKindAndTruncatedTail",
                               [](TTvrWriter& w) {
                                 w.AddKeyFrame(PictureA(), 40);
                                 // Taken before AddRaw, this is the offset of the unknown record
                                 // itself. The At(w) in the return value comes after it and so
                                 // gives the start of the 5-byte tail. Reading goes on past the
                                 // unknown record, which still counts in the total and adds its 5
                                 // ms: 40 + 5 = 45.
                                 const int64_t unknown = At(w);
                                 w.AddRaw(7, 5, {1, 2, 3});
                                 return QJsonArray{Problem(unknown, "record of unknown kind 7"),
                                                   Problem(At(w), "truncated record header (5 of 12 bytes)")};
                               },
                               {101, 0, 0, 0, 0x90},
                               Records(2, 1, 0, 0, 1),
                               45,
                               0.0,
                               true},
                      InfoCase{"NegativeSize",
                               [](TTvrWriter& w) {
                                 w.AddKeyFrame(PictureA(), 40);
                                 const int64_t bad = At(w);
                                 // AddRawHeader writes the size it is given, whatever data
                                 // follows: here -650 before 650 real bytes. The record is
                                 // reported but not counted, so no voice record and none of its
                                 // 400 ms appear in the result.
                                 w.AddRawHeader(rkVoice, 400, -650, std::vector<uint8_t>(650));
                                 return QJsonArray{Problem(bad, "negative record size -650")};
                               },
                               {},
                               Records(1, 1, 0, 0, 0),
                               40,
                               0.0,
                               true},
                      InfoCase{"SizePastTheEnd",
                               [](TTvrWriter& w) {
                                 w.AddVoice(std::vector<uint8_t>(650), 400);
                                 const int64_t bad = At(w);
                                 // INT_MAX is the largest size the field can claim, and adding it
                                 // to this record's offset would overflow 32 bits. The one key
                                 // frame is rejected with its record, so the case expects no image
                                 // and only the voice record's 400 ms.
                                 w.AddRawHeader(rkKeyFrame, 40, INT_MAX, std::vector<uint8_t>(100));
                                 return QJsonArray{Problem(
                                     bad, "record size 2147483647 runs past the end of the file (100 bytes left)")};
                               },
                               {},
                               Records(1, 0, 0, 1, 0),
                               400,
                               0.4,
                               false},
                      InfoCase{
                          "FirstKeyFrameBroken",
                          [](TTvrWriter& w) {
                            // The record is well formed but its data is not, so it still counts as
                            // a key frame and keeps its 40 ms, giving two records and 80 ms. The
                            // image is expected to be null although the second key frame is good,
                            // because info describes the first one.
                            w.AddRaw(rkKeyFrame, 40, {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
                            w.AddKeyFrame(PictureA(), 40);
                            return QJsonArray{Problem(
                                0, "first key frame does not decode: Invalid compressed data: incorrect header check")};
                          },
                          {},
                          Records(2, 2, 0, 0, 0),
                          80,
                          0.0,
                          false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- frames and check on a damaged recording -------------------------------

// Frame 1: a delta before any key frame (empty image); 2: key A; 3: a delta
// that is no zlib stream; 4: delta A to B; 5: a key frame that is no BMP
// file; 6: key B; then a cut-short header.
struct Damaged {
  TTvrWriter W;
  // Offsets of the bad records, noted while building so that the expected messages need no fixed
  // numbers. Frame 1 needs none, being at byte 0.
  int64_t Frame3 = 0, Frame5 = 0, Tail = 0;
  Damaged() {
    W.AddDeltaFrame(PictureA(), PictureB(), 40);
    W.AddKeyFrame(PictureA(), 40);
    // Each offset is taken just before its record is added; moving the line below the call would
    // name the next record instead.
    Frame3 = At(W);
    W.AddRaw(rkDeltaFrame, 40, {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    // A voice record takes no frame number, so the delta after it is frame 4.
    W.AddVoice(std::vector<uint8_t>(650), 400);
    // Made against picture A because the failed frame 3 leaves the image of frame 2 in place; the
    // frames command therefore still gets B from this delta.
    W.AddDeltaFrame(PictureA(), PictureB(), 40);
    Frame5 = At(W);
    // Unlike frame 3, this one unpacks without error and fails only afterwards, as a BMP file of 5
    // bytes. The two frames thus test different stages of decoding.
    W.AddKeyFrame({'h', 'e', 'l', 'l', 'o'}, 40);
    W.AddKeyFrame(PictureB(), 40);
    Tail = At(W);
  }
  // Not part of W: tests pass it to Save as the tail, which puts it at the offset held in Tail.
  const std::vector<uint8_t> CutHeader = {101, 0, 0, 0, 0, 0, 0};
  // What frames says, as check does: the first frame has nothing to show.
  // Each line names the recording it is about.
  std::vector<std::string> FrameErrors(const QString& recording) const {
    const std::string file = "\"" + recording.toStdString() + "\": ";
    // The lines stand in file order, so the cut-short header comes last. It belongs to no frame
    // and is named by its offset alone.
    return {file + "frame 1 at byte 0: delta frame with no image before it",
            file + "frame 3 at byte " + std::to_string(Frame3) + ": Invalid compressed data: incorrect header check",
            file + "frame 5 at byte " + std::to_string(Frame5) + ": BMP: too short for a BMP file (5 bytes)",
            file + "at byte " + std::to_string(Tail) + ": truncated record header (7 of 12 bytes)"};
  }
};

TEST_F(TvrTool, FramesWritesEveryFrameThatDecodesAndNamesTheOthers) {
  const Damaged rec;
  const QString file = Save("damaged.tvr", rec.W, rec.CutHeader);
  const TRun run = RunTool({"frames", file, Path("bmp")});
  // Status 1 means the command did its work but found damage, as against 2 for a request it could
  // not carry out.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(Lines(run.Err), rec.FrameErrors(file));
  // The empty entries only fill the places of the frames that fail, and are not compared with
  // anything.
  const std::vector<std::vector<uint8_t>> expected = {{}, PictureA(), {}, PictureB(), {}, PictureB()};
  for (int i = 0; i < 6; ++i) {
    // The number is the frame's place in the recording, padded to six digits: i = 1 gives
    // frame-000002.bmp. Failed frames leave gaps, and later files are not renumbered.
    const QString name = Path(QString("bmp/frame-%1.bmp").arg(i + 1, 6, 10, QChar('0')));
    const bool written = i == 1 || i == 3 || i == 5;  // a frame that fails writes nothing, not an empty file
    ASSERT_EQ(QFile::exists(name), written) << name.toStdString();
    if (written) EXPECT_EQ(ReadBytes(name), expected[i]) << name.toStdString();
  }
  // Catches files under names the loop does not look for.
  EXPECT_EQ(QDir(Path("bmp")).entryList(QDir::Files).size(), 3);
}

TEST_F(TvrTool, FramesAsPngSkipsTheEmptyImage) {
  const Damaged rec;
  const QString file = Save("damaged.tvr", rec.W, rec.CutHeader);
  // The option stands before the file here and after the directory in other tests; both orders
  // have to work.
  const TRun run = RunTool({"frames", "--png", file, Path("png")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(Lines(run.Err), rec.FrameErrors(file));
  // entryList sorts by name by default, and the zero padding makes that the order of the frames.
  EXPECT_EQ(QDir(Path("png")).entryList(QDir::Files),
            QStringList({"frame-000002.png", "frame-000004.png", "frame-000006.png"}));
  const auto b = PictureB();
  // Pixels are compared, not bytes, since a PNG file's bytes depend on how it was compressed.
  EXPECT_EQ(ChannelDistance(QImage(Path("png/frame-000006.png")), LoadBmpImage(b.data(), b.size())), 0);
}

TEST_F(TvrTool, CheckListsEveryProblem) {
  const Damaged rec;
  const QString file = Save("damaged.tvr", rec.W, rec.CutHeader);
  const TRun run = RunTool({"check", file});
  EXPECT_EQ(run.ExitCode, 1);
  // For check the problems are the result asked for, so they go to stdout and stderr stays empty;
  // frames reports the same damage on stderr.
  EXPECT_EQ(run.Err, "");
  const std::string at = "\"" + file.toStdString() + "\": problem at byte ";
  // The summary counts all 6 frames, the 3 that fail included. The 4 problems are those 3 and the
  // cut-short header, which counts as neither frame nor voice record.
  EXPECT_EQ(
      Lines(run.Out),
      (std::vector<std::string>{
          "damaged: 4 problems (6 frames, 1 voice record)", at + "0: frame 1: delta frame with no image before it",
          at + std::to_string(rec.Frame3) + ": frame 3: Invalid compressed data: incorrect header check",
          at + std::to_string(rec.Frame5) + ": frame 5: BMP: too short for a BMP file (5 bytes)",
          at + std::to_string(rec.Tail) + ": truncated record header (7 of 12 bytes)"}));
}

TEST_F(TvrTool, CheckPassesAnIntactRecording) {
  TTvrWriter w;
  w.AddKeyFrame(PictureA(), 40);
  w.AddVoice(std::vector<uint8_t>(650), 400);
  w.AddDeltaFrame(PictureA(), PictureB(), 40);
  const TRun run = RunTool({"check", Save("rec.tvr", w)});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  // The whole output is compared, so an intact recording gives this one line and no more. The noun
  // follows the count: "1 voice record" here, without the plural s.
  EXPECT_EQ(run.Out, "intact: 2 frames, 1 voice record\n");
}

}  // namespace
