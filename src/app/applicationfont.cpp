#include "applicationfont.h"

// The form places its widgets in pixels, for a font of about 11 pixels. A
// font sized in points grows with the screen's dpi while the layout does
// not, and the desktop's usual sans-serif font is wider than the layout, so
// the texts were cut off. Liberation Sans Narrow (Debian's fonts-liberation,
// with the widths of Arial Narrow) at 11 pixels holds every text of the
// window with room to spare. At 12 pixels "Gamma" would fill its label to
// within a twentieth of a pixel, so that glyph widths rounded by the
// desktop's hinting settings could cut it; at 13 "Encoding Method" is cut.
static const char FontFamily[] = "Liberation Sans Narrow";
static const int FontPixelSize = 11;

QFont applicationFont()
{
    QFont font(QString::fromLatin1(FontFamily));
    font.setPixelSize(FontPixelSize);
    return font;
}
