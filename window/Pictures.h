#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The window's pictures, kept as resources under ":/pictures/". In a button picture the colour
// of the bottom-left pixel is transparent, so that the button's face shows through it.
namespace Pictures {

// The picture with its transparent colour cut out.
QPixmap withTransparentColour(const QString& file);
// A button's glyph: the whole picture, or, with two images side by side, the left one for the
// normal state and the right one for the disabled state (the transparent colour is the
// bottom-left pixel of the whole picture).
QIcon glyph(const QString& file, int images = 1);
// The size of one image of the glyph.
QSize glyphSize(const QString& file, int images = 1);
// The program's icon.
QIcon programIcon();

} // namespace Pictures
