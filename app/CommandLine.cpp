/*
 * Turns the player's arguments into a TCommandLine in one pass from left to right, and holds the
 * text for --help. ParsePlayerCommandLine takes an argument as a file name, a switch or an option
 * with a value; ValueOf cuts the value out and may move the loop's index on, and ParseSpeed or
 * ParseTimeText checks it. The first mistake ends the pass with Error set, so a caller has to look
 * at Error before using Options.
 */
#include "app/CommandLine.h"

#include "app/SpeedSteps.h"
#include "core/TimeText.h"

namespace tvr {

namespace {

// "--name=value" or "--name value": the value, and how many arguments it took.
std::optional<QString> ValueOf(const QStringList& arguments, qsizetype& at, const QString& name) {
  const QString& argument = arguments[at];
  if (argument.startsWith(name + QLatin1Char('='))) return argument.mid(name.size() + 1);
  // Moving at on here makes the caller's loop step over the value: with "--speed 2 a.tvr" at goes
  // from 0 to 1, and the loop goes on at 2. The next argument is taken even if it starts with '-'.
  if (argument == name && at + 1 < arguments.size()) return arguments[++at];
  return std::nullopt;
}

std::optional<double> ParseSpeed(QString text) {
  // One trailing 'x' or '×' is allowed, so "1.5x" gives 1.5.
  if (text.endsWith(QLatin1Char('x')) || text.endsWith(QChar(0x00D7))) text.chop(1);
  bool ok = false;
  const double speed = text.toDouble(&ok);
  // Written as a negated range so that NaN, which fails both comparisons, is turned down too.
  if (!ok || !(speed >= kSlowestSpeed && speed <= kFastestSpeed)) return std::nullopt;
  return speed;
}

}  // namespace

TCommandLine ParsePlayerCommandLine(const QStringList& arguments) {
  TCommandLine result;
  TPlayerOptions& o = result.Options;
  auto fail = [&](const QString& why) {
    // Options keeps what was read before the mistake.
    result.Error = why;
    return result;
  };
  bool optionsEnded = false;
  for (qsizetype at = 0; at < arguments.size(); ++at) {
    const QString& a = arguments[at];
    if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
      if (!o.File.isEmpty()) return fail(QStringLiteral("one recording at a time: '%1' and '%2'").arg(o.File, a));
      o.File = a;
    } else if (a == QLatin1String("--")) {
      optionsEnded = true;
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      o.Help = true;
    } else if (a == QLatin1String("--version")) {
      o.Version = true;
    } else if (a == QLatin1String("--pause")) {
      o.Pause = true;
    } else if (a == QLatin1String("--fullscreen")) {
      o.Fullscreen = true;
    } else if (a == QLatin1String("--mute")) {
      o.Mute = true;
    } else if (a.startsWith(QLatin1String("--start"))) {
      // The test above matches a prefix, so "--starting" gets here as well; ValueOf finds neither
      // '=' after the name nor an exact match, and the argument is reported as unknown.
      const std::optional<QString> value = ValueOf(arguments, at, QStringLiteral("--start"));
      if (!value) return fail(QStringLiteral("unknown option '%1'").arg(a));
      const std::optional<int64_t> ms = ParseTimeText(value->toStdString());
      if (!ms) {
        return fail(
            QStringLiteral("--start: '%1' is not a time (seconds such as 12.5, or [hh:]mm:ss[.mmm])").arg(*value));
      }
      o.StartMs = *ms;
    } else if (a.startsWith(QLatin1String("--speed"))) {
      const std::optional<QString> value = ValueOf(arguments, at, QStringLiteral("--speed"));
      if (!value) return fail(QStringLiteral("unknown option '%1'").arg(a));
      const std::optional<double> speed = ParseSpeed(*value);
      if (!speed) return fail(QStringLiteral("--speed: '%1' is not a speed from 0.25 to 4").arg(*value));
      o.Speed = *speed;
    } else {
      return fail(QStringLiteral("unknown option '%1'").arg(a));
    }
  }
  return result;
}

QString PlayerUsage(const QString& program) {
  return QStringLiteral(
             "Usage: %1 [OPTIONS] [RECORDING.tvr]\n"
             "Plays a .tvr screen recording with its voice.\n"
             "\n"
             "  --start=TIME   begin at TIME: seconds (12.5) or [hh:]mm:ss[.mmm]\n"
             "  --pause        open showing the picture at the start, without playing\n"
             "  --speed=X      play at X times the recorded pace, 0.25 to 4\n"
             "  --fullscreen   start full screen\n"
             "  --mute         start with the voice muted\n"
             "  --help         show this text\n"
             "  --version      show the version\n"
             "  --             end of options (for a file whose name starts with '-')\n"
             "\n"
             "In the window, Help > Keyboard shortcuts lists the keys.\n"
             "Exit status: 0, or 2 for a wrong command line.\n")
      .arg(program);
}

}  // namespace tvr
