#pragma once
// The players' command line: a recording to play and how to start it.
//
//   tevrin-player [--start=TIME] [--pause] [--speed=X] [--fullscreen] [--mute] [RECORDING.tvr]
//   tevrin-player --help | --version

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tvr {

struct TPlayerOptions {
  QString File;                    // empty: none
  std::optional<int64_t> StartMs;  // --start
  bool Pause = false;              // open showing the picture, not playing
  double Speed = 1.0;
  bool Fullscreen = false;
  bool Mute = false;
  bool Help = false;
  bool Version = false;
};

struct TCommandLine {
  TPlayerOptions Options;
  QString Error;  // empty when the command line is good; else one line saying what is wrong
};

// arguments: without the program's name. "--" ends the options.
TCommandLine ParsePlayerCommandLine(const QStringList& arguments);

// The --help text.
QString PlayerUsage(const QString& program);

}  // namespace tvr
