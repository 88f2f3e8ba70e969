// SPDX-License-Identifier: MIT
#include "gui/qt/readable_colours.h"

#include <cmath>
#include <utility>

namespace tavix {
namespace {

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
  return 0.2126 * Linear(colour.redF()) + 0.7152 * Linear(colour.greenF()) + 0.0722 * Linear(colour.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
  auto at = [&](double a, double b) { return a + (b - a) * share; };
  return QColor::fromRgbF(static_cast<float>(at(from.redF(), to.redF())), static_cast<float>(at(from.greenF(), to.greenF())),
                          static_cast<float>(at(from.blueF(), to.blueF())));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  double lighter = Luminance(a), darker = Luminance(b);
  if (lighter < darker) std::swap(lighter, darker);
  return (lighter + 0.05) / (darker + 0.05);
}

QPalette WithReadableDisabledText(QPalette palette) {
  constexpr std::pair<QPalette::ColorRole, QPalette::ColorRole> kTexts[] = {
      {QPalette::WindowText, QPalette::Window},
      {QPalette::Text, QPalette::Base},
      {QPalette::ButtonText, QPalette::Button},
  };
  for (const auto& [text, background] : kTexts) {
    const QColor under = palette.color(QPalette::Disabled, background);
    const QColor enabled = palette.color(QPalette::Active, text);
    QColor shown = palette.color(QPalette::Disabled, text);
    // The least step toward the enabled colour that is enough, in twentieths.
    for (int step = 1; step <= 20 && ContrastRatio(shown, under) < kReadableContrast; ++step)
      shown = Mix(palette.color(QPalette::Disabled, text), enabled, step / 20.0);
    palette.setColor(QPalette::Disabled, text, shown);
  }
  return palette;
}

}  // namespace tavix
