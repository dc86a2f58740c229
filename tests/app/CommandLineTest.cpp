// The players' command line and the speed steps, as tables.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/SpeedSteps.h"

namespace tvr {
namespace {

// Rows run on their own, so one bad row does not hide the others. The rows with --start fix the
// arithmetic: 1:02:03.5 is 3600 + 120 + 3.5 seconds, which is 3723500 ms, and 01:30 is minutes and
// seconds, 90000 ms.
TEST(PlayerCommandLineParse, ReadsEveryOptionAndNamesEveryMistake) {
  const struct {
    QStringList arguments;
    QString error;  // empty: accepted
    QString file;
    // Stays empty when no start is given, which is not the same as a start at 0.
    std::optional<int64_t> startMs;
    bool pause, fullscreen, mute;
    double speed;
  } cases[] = {
      {{}, "", "", std::nullopt, false, false, false, 1.0},
      {{"a.tvr"}, "", "a.tvr", std::nullopt, false, false, false, 1.0},
      {{"--start=12.5", "a.tvr"}, "", "a.tvr", 12500, false, false, false, 1.0},
      {{"--start", "1:02:03.5", "a.tvr"}, "", "a.tvr", 3723500, false, false, false, 1.0},
      {{"--start=01:30", "--pause", "a.tvr"}, "", "a.tvr", 90000, true, false, false, 1.0},
      {{"--speed=2", "--fullscreen", "--mute", "a.tvr"}, "", "a.tvr", std::nullopt, false, true, true, 2.0},
      {{"--speed=0.25x", "a.tvr"}, "", "a.tvr", std::nullopt, false, false, false, 0.25},
      {{"--speed", "4", "a.tvr"}, "", "a.tvr", std::nullopt, false, false, false, 4.0},
      {{"--", "--odd.tvr"}, "", "--odd.tvr", std::nullopt, false, false, false, 1.0},
      {{"--speed=0.2"}, "--speed: '0.2' is not a speed from 0.25 to 4", "", std::nullopt, false, false, false, 1.0},
      {{"--speed=fast"}, "--speed: 'fast' is not a speed from 0.25 to 4", "", std::nullopt, false, false, false, 1.0},
      {{"--speed=nan"}, "--speed: 'nan' is not a speed from 0.25 to 4", "", std::nullopt, false, false, false, 1.0},
      {{"--start=-3"},
       "--start: '-3' is not a time (seconds such as 12.5, or [hh:]mm:ss[.mmm])",
       "",
       std::nullopt,
       false,
       false,
       false,
       1.0},
      {{"--start"}, "unknown option '--start'", "", std::nullopt, false, false, false, 1.0},
      {{"--starts=3"}, "unknown option '--starts=3'", "", std::nullopt, false, false, false, 1.0},
      {{"--pase", "a.tvr"}, "unknown option '--pase'", "", std::nullopt, false, false, false, 1.0},
      {{"a.tvr", "b.tvr"}, "one recording at a time: 'a.tvr' and 'b.tvr'", "", std::nullopt, false, false, false, 1.0},
  };
  for (const auto& c : cases) {
    // The checks below are shared by the whole table, so the joined arguments are what tells in a
    // failure which row it was.
    const std::string name = c.arguments.join(' ').toStdString();
    const TCommandLine line = ParsePlayerCommandLine(c.arguments);
    EXPECT_EQ(line.Error, c.error) << name;
    // A refused line is judged by its message alone. The other columns of such a row are filler:
    // the row with two recordings has an empty file though it names a.tvr and b.tvr.
    if (!c.error.isEmpty()) continue;
    EXPECT_EQ(line.Options.File, c.file) << name;
    // Compares the optionals themselves, so a row without --start fails if the parser answers 0
    // instead of nothing.
    EXPECT_EQ(line.Options.StartMs, c.startMs) << name;
    EXPECT_EQ(line.Options.Pause, c.pause) << name;
    EXPECT_EQ(line.Options.Fullscreen, c.fullscreen) << name;
    EXPECT_EQ(line.Options.Mute, c.mute) << name;
    EXPECT_DOUBLE_EQ(line.Options.Speed, c.speed) << name;
  }
  // Help and version have no column in the table. They are asked for without a recording here, and
  // only their own flag is checked.
  EXPECT_TRUE(ParsePlayerCommandLine({"--help"}).Options.Help);
  EXPECT_TRUE(ParsePlayerCommandLine({"-h"}).Options.Help);
  EXPECT_TRUE(ParsePlayerCommandLine({"--version"}).Options.Version);
}

// From a speed in the table the step goes to its neighbour, and 4.0 and 0.25 stay where they are.
// From a speed between two entries it goes to the nearest one in the direction asked: 1.1 goes up
// to 1.25 and down to 1.0, not on to 0.75.
TEST(SpeedSteps, StepThroughTheTableAndHoldAtTheEnds) {
  const struct {
    double from;
    int direction;
    double to;
  } cases[] = {
      {1.0, +1, 1.25}, {1.25, +1, 1.5}, {1.5, +1, 2.0},  {2.0, +1, 3.0},  {3.0, +1, 4.0},
      {4.0, +1, 4.0},  {1.0, -1, 0.75}, {0.75, -1, 0.5}, {0.5, -1, 0.25}, {0.25, -1, 0.25},
      {1.1, +1, 1.25}, {1.1, -1, 1.0},  {2.5, -1, 2.0},  {2.5, +1, 3.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NextSpeed(c.from, c.direction), c.to) << c.from << " " << c.direction;
}

}  // namespace
}  // namespace tvr
