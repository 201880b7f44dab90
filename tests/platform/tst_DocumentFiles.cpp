// Documents the user keeps are made in a folder of the user's, through its descriptor: a name
// there can be a link to another of the user's files, put there while the folder was open to
// others (a loose umask long ago). The document never goes through it. The folders the program
// makes or finds are never left open to others, whatever the umask; check() of a folder that is
// not the program's to change leaves it as it is.

#include "platform/DocumentFiles.h"
#include "platform/UserFolder.h"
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
    void foldersFoundAreClosedOrRefused_data();
    void foldersFoundAreClosedOrRefused();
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

    const UserFolder folder = UserFolder::make(dir.path(), UserFolder::Others::mayRead);
    QVERIFY2(folder.isOpen(), qPrintable(folder.refusal()));
    QString landed;
    if (whole) {
        landed = DocumentFiles::writeNew(folder, QStringLiteral("Meeting.txt"), "the meeting").value_or(QString());
    } else {
        const DocumentFiles::NewFile file = DocumentFiles::createNew(folder, QStringLiteral("Meeting.txt"));
        QVERIFY(file.descriptor >= 0);
        QVERIFY(DocumentFiles::writeAll(file.descriptor, "the meeting"));
        // Only the file it made goes: the link under its first choice of name stays.
        QVERIFY(!DocumentFiles::removeCreated(folder, QStringLiteral("Meeting.txt"), file.descriptor));
        QVERIFY(DocumentFiles::namesFile(folder, file.name, file.descriptor));
        ::close(file.descriptor);
        landed = folder.filePath(file.name);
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
    const UserFolder folder = UserFolder::make(existing + QStringLiteral("/made/inner"), UserFolder::Others::mayRead);
    QVERIFY2(folder.isOpen(), qPrintable(folder.refusal()));
    QCOMPARE(QString::number(Umask::modeOf(existing), 8), QStringLiteral("777"));
    QCOMPARE(QString::number(Umask::modeOf(existing + QStringLiteral("/made")), 8), QString::number(0755 & ~mask, 8));
    QCOMPARE(QString::number(Umask::modeOf(existing + QStringLiteral("/made/inner")), 8), QString::number(0755 & ~mask, 8));
    const std::optional<QString> document = DocumentFiles::writeNew(folder, QStringLiteral("a.txt"), "text");
    QCOMPARE(document, std::optional<QString>(existing + QStringLiteral("/made/inner/a.txt")));
    QCOMPARE(QString::number(Umask::modeOf(*document), 8), QString::number(0666 & ~mask, 8));
    // A file where the folder should be is no folder.
    QVERIFY(!UserFolder::make(*document, UserFolder::Others::mayRead).isOpen());
    // The program's private folders are the user's alone, whatever the umask.
    QVERIFY(UserFolder::make(existing + QStringLiteral("/private/inner"), UserFolder::Others::keptOut).isOpen());
    QCOMPARE(QString::number(Umask::modeOf(existing + QStringLiteral("/private")), 8), QStringLiteral("700"));
    QCOMPARE(QString::number(Umask::modeOf(existing + QStringLiteral("/private/inner")), 8), QStringLiteral("700"));
}

void tst_DocumentFiles::foldersFoundAreClosedOrRefused_data()
{
    QTest::addColumn<bool>("keptOut"); // a private folder, else a documents' folder
    QTest::addColumn<bool>("onlyChecked");
    QTest::addColumn<bool>("throughALink"); // the user's own link to it
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("after"); // -1: refused, left as it was
    QTest::newRow("private, 0755") << true << false << false << 0755 << 0700;
    QTest::newRow("private, shared on purpose (1777)") << true << false << false << 01777 << -1;
    QTest::newRow("private, only checked (a runtime folder)") << true << true << false << 0755 << -1;
    QTest::newRow("private, 0700 only checked") << true << true << false << 0700 << 0700;
    QTest::newRow("documents, 0777 through the user's link") << false << false << true << 0777 << 0755;
    QTest::newRow("documents, 0757") << false << false << false << 0757 << 0755;
}

void tst_DocumentFiles::foldersFoundAreClosedOrRefused()
{
    QFETCH(bool, keptOut);
    QFETCH(bool, onlyChecked);
    QFETCH(bool, throughALink);
    QFETCH(int, found);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(found)), 0);
    QString path = real;
    if (throughALink) {
        path = dir.filePath(QStringLiteral("link"));
        QCOMPARE(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(path).constData()), 0);
    }
    const UserFolder::Others others = keptOut ? UserFolder::Others::keptOut : UserFolder::Others::mayRead;
    const UserFolder folder = onlyChecked ? UserFolder::check(path, others) : UserFolder::make(path, others);
    QCOMPARE(folder.isOpen(), after >= 0);
    QCOMPARE(folder.refusal().isEmpty(), after >= 0);
    QVERIFY2(folder.isOpen() || folder.refusal().contains(path), qPrintable(folder.refusal()));
    QCOMPARE(QString::number(Umask::modeOf(real), 8), QString::number(after >= 0 ? after : found, 8));
    if (folder.isOpen())
        QVERIFY(DocumentFiles::writeNew(folder, QStringLiteral("a.txt"), "text"));
    QCOMPARE(QFileInfo::exists(real + QStringLiteral("/a.txt")), folder.isOpen());
}

QTEST_GUILESS_MAIN(tst_DocumentFiles)
#include "tst_DocumentFiles.moc"
