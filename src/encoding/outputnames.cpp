#include "outputnames.h"

#include <QString>

static const QString TargaSuffix = QStringLiteral(".tga");

// Only the path's own final suffix: a ".tga" in a folder's name or earlier in
// the file's name stays, so that the pictures go beside the input.
static QString withSuffixReplaced(const QString &outputPath, const QString &replacement)
{
    if (!namesTargaFile(outputPath))
        return outputPath;
    return outputPath.left(outputPath.size() - TargaSuffix.size()) + replacement;
}

QString encodedPictureName(const QString &outputPath, const QString &encodingName)
{
    return withSuffixReplaced(outputPath, QLatin1Char('_') + encodingName + TargaSuffix);
}

QString multiplierPictureName(const QString &outputPath)
{
    return withSuffixReplaced(outputPath, QStringLiteral("_M.tga"));
}

bool namesTargaFile(const QString &outputPath)
{
    return outputPath.endsWith(TargaSuffix, Qt::CaseInsensitive);
}
