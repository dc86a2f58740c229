// Writes a recording of rendered text for the Python module's tests and the
// README's example: "nothing here" from 0 to 0.7 s, then "marmalade
// invoice 2291" until 1.9 s, then "nothing here" again until 2.5 s.
//   tvr-capi-text-recording OUT.tvr
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "text/TextRecording.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.tvr\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // fonts without a display
  QGuiApplication app(argc, argv);
  auto line = [](const char* text) {
    tvr::test::TTextItem item;
    item.Text = QString::fromUtf8(text);
    item.X = 8;
    item.Y = 16;
    return item;
  };
  try {
    tvr::test::TTextRecording rec(320, 48, QColor(250, 250, 250), QColor(20, 20, 20));
    rec.Show({line("nothing here")}, 700);
    rec.Show({line("marmalade invoice 2291")}, 1200);
    rec.Show({line("nothing here")}, 600);
    rec.Save(argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
