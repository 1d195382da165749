#include "outputnames.h"

#include <QString>

static const QString TargaSuffix = QStringLiteral(".tga");

QString encodedPictureName(const QString &outputPath, const QString &encodingName)
{
    QString name = outputPath;
    return name.replace(TargaSuffix, QLatin1Char('_') + encodingName + TargaSuffix, Qt::CaseInsensitive);
}

QString multiplierPictureName(const QString &outputPath)
{
    QString name = outputPath;
    return name.replace(TargaSuffix, QStringLiteral("_M.tga"), Qt::CaseInsensitive);
}

bool namesTargaFile(const QString &outputPath)
{
    return outputPath.contains(TargaSuffix, Qt::CaseInsensitive);
}
