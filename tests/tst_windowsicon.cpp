// The icon that the Windows executable carries: the icon file itself, and
// the resource file compiled by MinGW's windres as a Windows build compiles
// it, looked at in the compiled resources.

#include <QtTest>

#include <QImageReader>

#include <optional>

static const char IconFile[] = LUMIVANE_ICON_FILE;
static const char ResourceFile[] = LUMIVANE_RC_FILE;
static const char Windres[] = LUMIVANE_WINDRES;           // empty when not installed
static const char Preprocessor[] = LUMIVANE_RC_PREPROCESSOR;

static const quint16 IconType = 3;      // RT_ICON
static const quint16 IconGroupType = 14; // RT_GROUP_ICON

// A resource's type or name: a number or a string.
struct ResourceId
{
    quint16 number = 0;
    QString name;

    bool operator==(const ResourceId &other) const { return number == other.number && name == other.name; }
};

struct Resource
{
    ResourceId type;
    ResourceId name;
    QByteArray data;
};

static quint16 word(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

static quint32 dword(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Reads a type or name field of a resource header at `at` and moves past it.
static bool readId(const QByteArray &bytes, int end, int &at, ResourceId *id)
{
    if (at + 2 > end)
        return false;
    if (word(bytes, at) == 0xFFFF) {
        if (at + 4 > end)
            return false;
        id->number = word(bytes, at + 2);
        at += 4;
        return true;
    }
    QVector<ushort> characters;
    for (;; at += 2) {
        if (at + 2 > end)
            return false;
        const quint16 character = word(bytes, at);
        if (character == 0)
            break;
        characters.append(character);
    }
    at += 2;
    id->name = QString::fromUtf16(characters.constData(), characters.size());
    return true;
}

// The resources of a compiled resource file (.res): each a header of data
// size, header size, type, name and four more fields, then its data, both
// padded to four bytes. Null when the file is malformed.
static std::optional<QList<Resource>> readResources(const QByteArray &bytes)
{
    QList<Resource> resources;
    int at = 0;
    while (at < bytes.size()) {
        if (at + 8 > bytes.size())
            return std::nullopt;
        const quint32 dataSize = dword(bytes, at);
        const quint32 headerSize = dword(bytes, at + 4);
        if (headerSize < 16 || quint64(at) + headerSize + dataSize > quint64(bytes.size()))
            return std::nullopt;
        const int headerEnd = at + int(headerSize);
        int field = at + 8;
        Resource resource;
        if (!readId(bytes, headerEnd, field, &resource.type) || !readId(bytes, headerEnd, field, &resource.name))
            return std::nullopt;
        resource.data = bytes.mid(headerEnd, int(dataSize));
        // The file begins with an empty entry that marks it as 32-bit.
        if (!(dataSize == 0 && resource.type.number == 0 && resource.name.number == 0))
            resources << resource;
        at = (headerEnd + int(dataSize) + 3) & ~3;
    }
    return resources;
}

// One picture of an icon file's directory.
struct IconImage
{
    int width;
    int height;
    int bitCount;
    QByteArray data;
};

static QList<IconImage> iconImages(const QByteArray &file)
{
    QList<IconImage> images;
    if (file.size() < 6 || word(file, 0) != 0 || word(file, 2) != 1)
        return images;
    const int count = word(file, 4);
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
        const int entry = 6 + 16 * i;
        const auto side = [](char byte) { return quint8(byte) == 0 ? 256 : quint8(byte); };
        images << IconImage{ side(file.at(entry)), side(file.at(entry + 1)), word(file, entry + 6),
                             file.mid(int(dword(file, entry + 12)), int(dword(file, entry + 8))) };
    }
    return images;
}

class TestWindowsIcon : public QObject
{
    Q_OBJECT

private slots:
    void iconFileHoldsDrawnPictures();
    void resourceCarriesTheIconAsIDI_ICON1();
};

// Windows picks the size it needs from the file, so each is a picture of
// its own: a rounded square, clear in its corners, in many colours.
void TestWindowsIcon::iconFileHoldsDrawnPictures()
{
    QImageReader reader(QString::fromLocal8Bit(IconFile), "ico");
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QList<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        sides << image.width();

        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        }
        QVERIFY2(qAlpha(image.pixel(0, 0)) < 128, qPrintable(QString::number(qAlpha(image.pixel(0, 0)))));
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
        QVERIFY2(colours.size() > image.width(), qPrintable(QString::number(colours.size())));
    }
    QCOMPARE(sides, (QList<int>{ 16, 32, 48 }));
}

// The resource file compiled as a MinGW build of the program compiles it:
// one icon group named IDI_ICON1, whose pictures are the icon file's.
void TestWindowsIcon::resourceCarriesTheIconAsIDI_ICON1()
{
    if (!*Windres)
        QSKIP("windres of binutils-mingw-w64-x86-64 is not installed");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString compiled = work.filePath(QStringLiteral("lumivane.res"));

    // The build finds the icon through its include path, the folder of the
    // resource file. Only MinGW's binutils are installed, not its compiler,
    // so the host's C compiler preprocesses, with the options that windres
    // gives its own: the file holds no directive.
    QStringList preprocessor = { QStringLiteral("--preprocessor=") + QString::fromLocal8Bit(Preprocessor) };
    for (const char *option : { "-E", "-xc", "-DRC_INVOKED" })
        preprocessor << QStringLiteral("--preprocessor-arg=") + QLatin1String(option);
    QProcess windres;
    windres.setProcessChannelMode(QProcess::MergedChannels);
    windres.start(QString::fromLocal8Bit(Windres),
                  preprocessor + QStringList{
                    QStringLiteral("-I"), QFileInfo(QString::fromLocal8Bit(ResourceFile)).absolutePath(),
                    QStringLiteral("-i"), QString::fromLocal8Bit(ResourceFile), QStringLiteral("-O"),
                    QStringLiteral("res"), QStringLiteral("-o"), compiled });
    QVERIFY2(windres.waitForFinished(60000), "windres did not finish");
    QVERIFY2(windres.exitStatus() == QProcess::NormalExit && windres.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(windres.readAll())));

    QFile file(compiled);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QList<Resource>> resources = readResources(file.readAll());
    QVERIFY2(resources, "the compiled resources are malformed");

    QList<Resource> groups;
    QMap<quint16, QByteArray> icons;
    for (const Resource &resource : *resources) {
        if (resource.type == ResourceId{ IconGroupType, QString() })
            groups << resource;
        else if (resource.type == ResourceId{ IconType, QString() })
            icons.insert(resource.name.number, resource.data);
        else
            QFAIL("the resources hold more than the icon");
    }
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first().name.name, QStringLiteral("IDI_ICON1"));

    // The group's directory: a six-byte head, then fourteen bytes a picture
    // that end in the number of its icon resource.
    QFile iconFile(QString::fromLocal8Bit(IconFile));
    QVERIFY(iconFile.open(QIODevice::ReadOnly));
    const QList<IconImage> images = iconImages(iconFile.readAll());
    const QByteArray group = groups.first().data;
    QCOMPARE(group.size(), 6 + 14 * images.size());
    QCOMPARE(int(word(group, 4)), images.size());
    QCOMPARE(icons.size(), images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int entry = 6 + 14 * i;
        QCOMPARE(quint8(group.at(entry)), quint8(images.at(i).width));
        QCOMPARE(quint8(group.at(entry + 1)), quint8(images.at(i).height));
        QCOMPARE(int(word(group, entry + 6)), images.at(i).bitCount);
        const quint16 number = word(group, entry + 12);
        QVERIFY2(icons.contains(number), qPrintable(QString::number(number)));
        QCOMPARE(icons.value(number), images.at(i).data);
    }
}

QTEST_GUILESS_MAIN(TestWindowsIcon)

#include "tst_windowsicon.moc"
