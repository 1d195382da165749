#ifndef OUTPUTNAMES_H
#define OUTPUTNAMES_H

class QString;

// Both names replace the output path's final ".tga", in any case; a path
// that does not end in it is returned as it is.
QString encodedPictureName(const QString &outputPath, const QString &encodingName);
QString multiplierPictureName(const QString &outputPath);

// False for an output path such as "N/A", from which both names would be the
// path itself: a file the user never chose, written twice.
bool namesTargaFile(const QString &outputPath);

#endif // OUTPUTNAMES_H
