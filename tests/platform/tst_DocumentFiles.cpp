// Documents the user keeps are made in folders that others may write in (a loose umask long
// ago): a name there can be a link to another of the user's files, put there before or while
// the document is made. The document never goes through it, and the folders the program makes
// are never open to others, whatever the umask.

#include "platform/DocumentFiles.h"
#include "support/Umask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class tst_DocumentFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aLinkAtTheNameIsNeverFollowed_data();
    void aLinkAtTheNameIsNeverFollowed();
    void foldersMadeAreNeverOpenToOthers_data();
    void foldersMadeAreNeverOpenToOthers();
};

void tst_DocumentFiles::aLinkAtTheNameIsNeverFollowed_data()
{
    QTest::addColumn<bool>("whole");      // writeNew(), else createNew()
    QTest::addColumn<bool>("targetExists"); // else the link dangles, as one to a file yet to be made
    QTest::newRow("a whole text, a link to a file") << true << true;
    QTest::newRow("a whole text, a dangling link") << true << false;
    QTest::newRow("a new file, a link to a file") << false << true;
    QTest::newRow("a new file, a dangling link") << false << false;
}

void tst_DocumentFiles::aLinkAtTheNameIsNeverFollowed()
{
    QFETCH(bool, whole);
    QFETCH(bool, targetExists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("notes.txt"));
    if (targetExists) {
        QFile notes(target);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("notes");
    }
    const QString name = dir.filePath(QStringLiteral("Meeting.txt"));
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);

    QString landed;
    if (whole) {
        landed = DocumentFiles::writeNew(name, "the meeting").value_or(QString());
    } else {
        const DocumentFiles::NewFile file = DocumentFiles::createNew(name);
        QVERIFY(file.descriptor >= 0);
        QVERIFY(DocumentFiles::writeAll(file.descriptor, "the meeting"));
        // Only the file it made goes: the link under its first choice of name stays.
        QVERIFY(!DocumentFiles::removeCreated(name, file.descriptor));
        QVERIFY(DocumentFiles::namesFile(file.path, file.descriptor));
        ::close(file.descriptor);
        landed = file.path;
    }
    QCOMPARE(landed, dir.filePath(QStringLiteral("Meeting-2.txt")));
    QFile document(landed);
    QVERIFY(document.open(QIODevice::ReadOnly));
    QCOMPARE(document.readAll(), QByteArray("the meeting"));
    QVERIFY(QFileInfo(name).isSymLink());
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (targetExists) {
        QFile notes(target);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("notes"));
    }
}

void tst_DocumentFiles::foldersMadeAreNeverOpenToOthers_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 000") << 000;
    QTest::newRow("umask 002") << 002;
    QTest::newRow("umask 027") << 027;
}

// Every folder made on the way takes the umask less the others' right to make names; one that
// was there already stays as the user has it, and so does what goes into them.
void tst_DocumentFiles::foldersMadeAreNeverOpenToOthers()
{
    QFETCH(int, mask);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("Downloads"));
    QVERIFY(QDir().mkpath(existing));
    QVERIFY(QFile::setPermissions(existing, QFileDevice::Permissions(0x7777)));
    const Umask masked{mode_t(mask)};
    QVERIFY(DocumentFiles::makeFolder(existing + QStringLiteral("/made/inner")));
    QCOMPARE(QString::number(Umask::modeOf(existing), 8), QStringLiteral("777"));
    QCOMPARE(QString::number(Umask::modeOf(existing + QStringLiteral("/made")), 8), QString::number(0755 & ~mask, 8));
    QCOMPARE(QString::number(Umask::modeOf(existing + QStringLiteral("/made/inner")), 8), QString::number(0755 & ~mask, 8));
    const std::optional<QString> document = DocumentFiles::writeNew(existing + QStringLiteral("/made/inner/a.txt"), "text");
    QVERIFY(document);
    QCOMPARE(QString::number(Umask::modeOf(*document), 8), QString::number(0666 & ~mask, 8));
    // A file where the folder should be is no folder.
    QVERIFY(!DocumentFiles::makeFolder(*document));
}

QTEST_GUILESS_MAIN(tst_DocumentFiles)
#include "tst_DocumentFiles.moc"
