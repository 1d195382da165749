#ifndef APPLICATIONFONT_H
#define APPLICATIONFONT_H

#include <QFont>

// The font of every text of the program. main() makes it the application's
// font before it builds the window, so that every widget takes it.
QFont applicationFont();

#endif // APPLICATIONFONT_H
