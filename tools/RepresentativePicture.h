#pragma once
// The picture that stands for a recording where there is no time to play it
// (a file manager's thumbnail): the picture on screen a third of the way in,
// past the blank desktop many recordings open on; or, when that picture is
// nearly all one colour, the first picture with something in it.

#include <QImage>
#include <cstdint>
#include <string>

namespace tvr::tool {

struct TRepresentative {
  enum class TWhy {
    AtAThird,      // the picture at a third of the length has content
    FirstContent,  // it had none; the first picture that has
    Uniform,       // no picture has any; the one at a third all the same
  };
  QImage Picture;
  TWhy Why = TWhy::AtAThird;
  int64_t MomentMs = 0;  // a third of the length
};

// Throws EToolError when the file is no recording or shows no picture at all.
TRepresentative RepresentativePicture(const std::string& fileName);

// Nearly all one colour: a blank screen, or one with a stray pixel or two.
bool IsNearlyUniform(const QImage& picture);

}  // namespace tvr::tool
