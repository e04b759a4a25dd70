// SPDX-License-Identifier: MIT
// The baseline file: its text, its replacement in one piece, and the Save command in the window.
#include "ChildProcess.h"
#include "FormDriver.h"
#include "UmaskScope.h"
#include "monitor/BaselineText.h"
#include "monitor/DeviceStateTesting.h"
#include "monitor/FileErrors.h"
#include "monitor/ReplaceFile.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"
#include "platform/ExceptionName.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A relative name: it resolves against the current folder, which init() sets to a fresh one for
// each test. The expected error messages quote it in full.
const std::string FileName = "7A3158C2 Baseline.txt";
const QString QFileName = QString::fromStdString(FileName);
const std::string AllX(32, 'X');

// The text expected when only line `index` is not all X.
std::string ExpectedText(unsigned index, const std::string& line) {
    // Each line is 32 characters and a CR LF, so the text has 64 * 34 = 2176 bytes, the size the
    // tests below look for.
    std::string text;
    for (unsigned i = 0; i < 64; ++i)
        text += (i == index ? line : AllX) + "\r\n";
    return text;
}

QByteArray Contents(const QString& name) {
    QFile file(name);
    // A file that cannot be opened gives a text of its own, so that a comparison does not take it
    // for an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void Plant(const QString& name, const QByteArray& contents) {
    QFile file(name);
    // A failed check here returns from Plant alone; the test that called it runs on, already
    // marked as failed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// Everything in the current folder, hidden entries included.
QStringList FolderEntries() {
    // Hidden entries count too, so a temporary file left behind by a save shows up whatever its
    // name.
    QStringList entries = QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

mode_t ModeOf(const std::string& name) {
    struct stat status {};
    // lstat() looks at the name itself. With stat() a symbolic link to a file would pass for a
    // regular file, and the link tests could not tell whether the link had been replaced. A
    // missing name gives 0, which matches no file type.
    if (lstat(name.c_str(), &status) != 0)
        return 0;
    return status.st_mode;
}

// Writes beyond `limit` bytes fail with EFBIG instead of killing the process; both are put back.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // The soft limit alone goes down. A process without privileges may raise it again as far
        // as the hard limit, and the destructor depends on that.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal's old handling does; the other way round, a write
        // between the two could still end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }

  private:
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
};

// A save of 2176 bytes straight through ReplaceFile: "saved", or the error's message.
std::string OutcomeOfSave() {
    try {
        // The size of a real save, so the limits and disk sizes chosen in the tests apply to both
        // alike. The exception becomes text because a child process can hand back a report but not
        // throw into its parent.
        ReplaceFile(FileName, std::string(2176, '0'));
        return "saved";
    } catch (const std::exception& E) {
        return E.what();
    }
}

// RunInChild, with the report as a QString for QCOMPARE.
template <class Body> QString ReportOfChild(ChildUser user, Body body) {
    return QString::fromStdString(RunInChild(user, body));
}

// A tmpfs of 16 KiB mounted on `folder` for as long as it lives.
class SmallDisk {
  public:
    explicit SmallDisk(const QString& folder) : path(folder.toLocal8Bit()) {
        // Mounting needs privileges. A refusal is kept with its errno instead of failing here, so
        // that the test can skip and say why.
        if (mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") ==
            0)
            mounted = true;
        else
            error = errno;
    }
    ~SmallDisk() {
        // A detaching unmount succeeds even when the current folder is still inside, as it is when
        // a failed check leaves the test early.
        if (mounted)
            umount2(path.constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted; }
    QString Error() const { return QString::fromLocal8Bit(std::strerror(error)); }

  private:
    QByteArray path;
    bool mounted = false;
    int error = 0;
};

// Fills the file system of the current folder with `name` until a write fails; true when the
// failure said the disk is full.
bool FillTheDisk(const char* name) {
    // O_EXCL refuses a name that exists already, so the filler cannot overwrite a file the test
    // has planted.
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string block(512, 'f');
    ssize_t written;
    // A short write counts as progress; the call after it then reports the error that stopped it.
    while ((written = write(fd, block.data(), block.size())) > 0) {
    }
    // Taken before close(), which may set errno itself.
    const int error = errno;
    close(fd);
    return written < 0 && error == ENOSPC;
}

// Marks a file immutable (not even root may change, replace or remove it) while it lives.
class Immutable {
  public:
    // Reading is enough to change the flags, and the descriptor stays open because the destructor
    // needs it to take the mark off again.
    explicit Immutable(const char* name) : fd(open(name, O_RDONLY | O_CLOEXEC)) {
        int flags = 0;
        // The present flags are read first and the new one added, so the file's other flags
        // survive. `marked` becomes true only when both calls worked; a file system without such
        // flags, or a user without the privilege, leaves it false.
        marked = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                 (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    }
    ~Immutable() {
        int flags = 0;
        // Without this the file could not be removed, and the temporary folder would outlive the
        // test.
        if (marked && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            close(fd);
    }
    // A copy would clear the mark and close the descriptor a second time.
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool Marked() const { return marked; }

  private:
    int fd;
    bool marked = false;
};

} // namespace

class BaselineFileTest : public QObject {
    Q_OBJECT
    QString startFolder;
    std::unique_ptr<QTemporaryDir> folder; // holds the current folder, and nothing else
    QString work;                          // the current folder while a test runs
    QStringList outside;                   // what a test itself put beside the current folder
    std::unique_ptr<TMainForm> form;

    // Everything in the folder that holds the current one.
    QStringList ParentEntries() const {
        QStringList entries =
            QDir(folder->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        entries.sort();
        return entries;
    }

    // A window whose learner has worked: dword 0 is the board's identification, fully watched.
    void NewWindow() {
        form = NewForm();
        // The scan must not run on: its idle steps would write over the status text that the tests
        // compare.
        form->Application->Uninstall();
        Baseline[0] = TargetId;
        WatchMask[0] = 0xFFFFFFFFu;
        Baseline[1] = 0xFFFFFFFFu;
        // The upper half is watched, so this dword's line is 16 X followed by 16 ones.
        WatchMask[1] = 0xFFFF0000u;
        // These two texts are markers. A save that works replaces the first with "Saved." and
        // clears the second; a failed one has to leave both as they are.
        form->BaselineLabel->setText(QStringLiteral("Steady 1.0s…"));
        form->SetStatusText(QStringLiteral("Something"));
    }

    void ExpectSaveFailsWith(const QString& message) {
        try {
            // Called directly, so the exception arrives here. Through the button's click() it
            // would end in the error box instead.
            form->SaveButtonClick();
            QFAIL("the save did not fail");
        } catch (const std::exception& E) {
            QCOMPARE(QString::fromUtf8(E.what()), message);
        }
        // The window may not claim a save that did not happen.
        QCOMPARE(form->BaselineLabel->text(), QStringLiteral("Steady 1.0s…"));
        QCOMPARE(form->StatusText(), QStringLiteral("Something"));
    }

  private slots:
    void init() {
        startFolder = QDir::currentPath();
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        work = folder->filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkdir(work));
        outside = QStringList{QStringLiteral("work")};
        QVERIFY(QDir::setCurrent(work));
        // Baseline and WatchMask belong to the whole program, so without this a test would start
        // with the values of the one before.
        ResetDeviceState();
    }
    void cleanup() {
        // A test that failed halfway may have left its error box open, and the next test would
        // find it.
        if (QMessageBox* box = OpenErrorBox())
            delete box;
        form.reset();
        // Out of the folder first, since it is about to be removed.
        QDir::setCurrent(startFolder);
        // A read-only folder or file left by a test must not stop the clean-up.
        chmod(folder->path().toLocal8Bit().constData(), 0700);
        chmod(work.toLocal8Bit().constData(), 0755);
        // Whatever a save did, it did in the current folder: nothing appeared beside it.
        outside.sort();
        QCOMPARE(ParentEntries(), outside);
        folder.reset();
    }

    void textLines_data() {
        QTest::addColumn<uint>("index");
        QTest::addColumn<uint>("value");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<QString>("line");
        // The text runs from bit 0 to bit 31. The lowest byte, 0xC2, is 11000010 in binary and so
        // appears as 01000011, the first eight characters.
        QTest::newRow("the identification")
            << 0u << 0x7A3158C2u << 0xFFFFFFFFu << "01000011000110101000110001011110";
        QTest::newRow("bit 0 first")
            << 1u << 0x00000001u << 0xFFFFFFFFu << "10000000000000000000000000000000";
        QTest::newRow("bit 31 last")
            << 63u << 0x80000000u << 0xFFFFFFFFu << "00000000000000000000000000000001";
        // The mask keeps bits 0 to 15, which are the first 16 characters; the ones in the upper
        // half must not show.
        QTest::newRow("dropped bits are X whatever their value")
            << 31u << 0xFFFFFFFFu << 0x0000FFFFu << "1111111111111111XXXXXXXXXXXXXXXX";
        // Byte by byte from the lowest: mask 0x00 gives eight X, then 0xF0 under mask 0xFF gives
        // 00001111, and the same pair again.
        QTest::newRow("ones and zeros among dropped bits")
            << 17u << 0xF0F0F0F0u << 0xFF00FF00u << "XXXXXXXX00001111XXXXXXXX00001111";
        QTest::newRow("nothing watched") << 5u << 0x12345678u << 0u << QString::fromStdString(AllX);
    }
    void textLines() {
        QFETCH(uint, index);
        QFETCH(uint, value);
        QFETCH(uint, mask);
        QFETCH(QString, line);
        // The other 63 dwords keep a mask of 0, so their lines are all X, as ExpectedText has
        // them.
        TConfigSnapshot baseline{}, watchMask{};
        baseline[index] = value;
        watchMask[index] = mask;
        const std::string text = BaselineText(baseline, watchMask);
        QCOMPARE(text.size(), std::size_t(2176));
        QCOMPARE(text, ExpectedText(index, line.toStdString()));
    }

    void aSaveBeforeTheBoardIsFoundIsAllX() {
        form = NewForm();
        form->Application->Uninstall();
        Baseline[0] = TargetId; // a snapshot without a watched bit shows nothing of it
        form->SaveButtonClick();
        // Index 64 is past the last line, so no line is singled out.
        QCOMPARE(Contents(QFileName), QByteArray::fromStdString(ExpectedText(64, AllX)));
    }

    void theSaveWritesTheFileAndMarksTheLabel() {
        NewWindow();
        form->SaveButtonClick();
        std::string expected = ExpectedText(0, "01000011000110101000110001011110");
        expected.replace(34, 32, AllX.substr(16) + std::string(16, '1'));
        QCOMPARE(Contents(QFileName), QByteArray::fromStdString(expected));
        QCOMPARE(form->BaselineLabel->text(), QStringLiteral("Saved."));
        QCOMPARE(form->StatusText(), QString());
        // The file stands alone: a temporary file left over from the save would be a second entry.
        QCOMPARE(FolderEntries(), QStringList{QFileName});
    }

    void bothButtonsSave_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("Save") << false;
        QTest::newRow("Reset") << true;
    }
    void bothButtonsSave() {
        QFETCH(bool, reset);
        // The buttons are pressed below with click(), so their connections are tested along with
        // the save.
        NewWindow();
        (reset ? form->Button1 : form->SaveButton)->click();
        QCOMPARE(Contents(QFileName).size(), 2176);
        QCOMPARE(form->BaselineLabel->text(), QStringLiteral("Saved."));
        QCOMPARE(form->StatusText(), QString());
    }

    void aSaveReplacesTheWholeFile() {
        NewWindow();
        // More than the 2176 bytes of a save, so an old tail left in place would show in the size.
        Plant(QFileName, QByteArray(5000, 'q'));
        form->SaveButtonClick();
        QCOMPARE(Contents(QFileName).size(), 2176);
        // Dropping every bit of dword 0 turns the first line into X, which tells the second save
        // from the first.
        WatchMask[0] = 0;
        form->SaveButtonClick();
        const QByteArray second = Contents(QFileName);
        QCOMPARE(second.size(), 2176);
        QVERIFY(second.startsWith(QByteArray::fromStdString(AllX + "\r\n")));
        QCOMPARE(FolderEntries(), QStringList{QFileName});
    }

    void theNewFileHasOrdinaryPermissions_data() {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<uint>("mode");
        // The expected mode is 0666 without the bits of the umask: 0666 and 022 give 0644.
        QTest::newRow("022") << 022u << 0644u;
        QTest::newRow("077") << 077u << 0600u;
        QTest::newRow("002") << 002u << 0664u;
    }
    void theNewFileHasOrdinaryPermissions() {
        QFETCH(uint, mask);
        QFETCH(uint, mode);
        const UmaskScope scope(mask);
        ReplaceFile(FileName, "text");
        QCOMPARE(uint(ModeOf(FileName) & 07777), mode);
        QVERIFY(S_ISREG(ModeOf(FileName)));
    }

    // A replaced file keeps its permissions whatever the umask, and its owner and group.
    void theOldFilesModeAndOwnerAreKept_data() {
        QTest::addColumn<uint>("mode");
        QTest::newRow("0600") << 0600u;
        QTest::newRow("0640") << 0640u;
        QTest::newRow("0666") << 0666u;
        QTest::newRow("0200") << 0200u;
        // The mode is compared under 0777, so 04644 is expected to come back as 0644.
        QTest::newRow("set-user-ID is not carried over") << 04644u;
        QTest::newRow("set-group-ID is not carried over") << 02644u;
        QTest::newRow("sticky is not carried over") << 01644u;
    }
    void theOldFilesModeAndOwnerAreKept() {
        QFETCH(uint, mode);
        const bool root = geteuid() == 0;
        if (!root && (mode & 0400) == 0)
            QSKIP("needs root: the test reads the new file back, which this mode keeps its owner "
                  "from");
        if (!root && (mode & S_ISUID) != 0)
            QSKIP(
                "needs root: without CAP_FSETID a write clears set-user-ID whatever the save did");
        // This umask would turn 0666 into 0644, so the row with 0666 shows that the old file's
        // mode wins over it.
        const UmaskScope scope(022);
        Plant(QFileName, "old contents");
        QVERIFY(chmod(FileName.c_str(), mode) == 0);
        if (root) {
            // An owner other than the one who saves: a new file that was not handed over would
            // still be root's.
            QVERIFY(chown(FileName.c_str(), 65534, 65534) == 0);
            QVERIFY(chmod(FileName.c_str(), mode) == 0); // chown() cleared set-user-ID
        }
        // Checks the preparation, so that a mode that was not set in full is not blamed on the
        // save.
        QCOMPARE(uint(ModeOf(FileName) & 07777), mode);
        ReplaceFile(FileName, "new");
        QCOMPARE(Contents(QFileName), QByteArray("new"));
        QCOMPARE(uint(ModeOf(FileName) & 07777), mode & 0777);
        if (root) {
            struct stat status {};
            QVERIFY(stat(FileName.c_str(), &status) == 0);
            QCOMPARE(status.st_uid, uid_t(65534));
            QCOMPARE(status.st_gid, gid_t(65534));
        }
    }

    void aNameThatCannotBeCreatedFails_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only file") << "file";
        QTest::newRow("folder") << "folder";
    }
    void aNameThatCannotBeCreatedFails() {
        QFETCH(QString, kind);
        if (kind == QLatin1String("folder")) {
            // A folder under the file's own name blocks the save for root as well, so this row
            // needs no special user.
            QVERIFY(QDir::current().mkdir(QFileName));
        } else {
            Plant(QFileName, "old contents");
            // No one has a write bit here. The save must refuse even for root, whom the kernel
            // would let write.
            QVERIFY(chmod(FileName.c_str(), 0444) == 0);
        }
        NewWindow();
        ExpectSaveFailsWith(QStringLiteral("Cannot create file 7A3158C2 Baseline.txt"));
        // The refusal must not leave a temporary file either.
        QCOMPARE(FolderEntries(), QStringList{QFileName});
        if (kind == QLatin1String("folder"))
            QVERIFY(S_ISDIR(ModeOf(FileName)));
        else
            QCOMPARE(Contents(QFileName), QByteArray("old contents"));
    }

    void aFileWithSomeWritePermissionIsReplaced() {
        Plant(QFileName, "old contents");
        // The mode is 0424. The owner has no write bit, but one bit for anyone is enough, unlike
        // 0444 in the test above.
        QVERIFY(chmod(FileName.c_str(), 0404 | 0020) == 0); // group-writable only
        ReplaceFile(FileName, "new");
        QCOMPARE(Contents(QFileName), QByteArray("new"));
    }

    void aFolderThatDoesNotExistFailsToCreate() {
        try {
            ReplaceFile("missing/" + FileName, "text");
            QFAIL("the write did not fail");
        } catch (const EFCreateError& E) {
            // The message repeats the name as it was passed, with the folder in front.
            QCOMPARE(QString::fromUtf8(E.what()), "Cannot create file missing/" + QFileName);
        }
        QCOMPARE(FolderEntries(), QStringList());
    }

    void aWriteThatFailsMidwayKeepsTheOldFile() {
        NewWindow();
        const QByteArray old = QByteArray(300, 'o') + "\r\nold baseline\r\n";
        Plant(QFileName, old);
        {
            // 1000 bytes is less than the 2176 of the save, so the write fails partway. The old
            // file, at 316 bytes, is planted before the limit applies. The block ends the limit,
            // which would otherwise stop the second save too.
            const FileSizeLimit limit(1000);
            ExpectSaveFailsWith(QStringLiteral("Stream write error"));
        }
        QCOMPARE(Contents(QFileName), old);
        QCOMPARE(FolderEntries(), QStringList{QFileName});
        // Without the limit the same save goes through.
        form->SaveButtonClick();
        QCOMPARE(Contents(QFileName).size(), 2176);
    }

    // The kernel's answer to a write past the limit is SIGXFSZ, which ends a process that has not
    // set it aside: the save must fail with its error instead, and leave no temporary file.
    void aFileSizeLimitFailsTheSaveAndTheProgramGoesOn() {
        const QByteArray old = "old baseline\r\n";
        Plant(QFileName, old);
        // Run in a child process, so neither the lowered limit nor the signal's handling reaches
        // the tests that follow.
        const QString report = ReportOfChild(ChildUser::Same, [] {
            std::signal(SIGXFSZ, SIG_DFL); // as a program starts
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            // The hard limit stays, and a save of 2176 bytes crosses this one.
            limit.rlim_cur = 1000;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return std::string("cannot set the limit");
            const std::string outcome = OutcomeOfSave();
            // The disposition the program had is back.
            struct sigaction now {};
            // With no new action given, sigaction() merely reports the present one.
            sigaction(SIGXFSZ, nullptr, &now);
            // Joined to the outcome, so that one comparison covers both the error and the signal's
            // handling.
            return outcome + (now.sa_handler == SIG_DFL ? "" : " (SIGXFSZ left ignored)");
        });
        QCOMPARE(report, QStringLiteral("Stream write error"));
        QCOMPARE(Contents(QFileName), old);
        QCOMPARE(FolderEntries(), QStringList{QFileName});
    }

    void theErrorsCarryThePlatformsNamesAndTexts() {
        // The class name is checked apart from the message, because ExceptionText shows the name
        // to the user as well.
        QCOMPARE(ExceptionClassName(EFCreateError(FileName)), QStringLiteral("EFCreateError"));
        QCOMPARE(ExceptionClassName(EWriteError()), QStringLiteral("EWriteError"));
        try {
            // 10 bytes is below the 100 to be written, so the failure comes after the file has
            // been created.
            const FileSizeLimit limit(10);
            ReplaceFile(FileName, std::string(100, 'x'));
            QFAIL("the write did not fail");
        } catch (const EWriteError& E) {
            QCOMPARE(QString::fromUtf8(E.what()), QStringLiteral("Stream write error"));
        }
        // There was no file before, so a failed write must leave neither a partial file nor a
        // temporary one.
        QCOMPARE(FolderEntries(), QStringList());
    }

    void aSymbolicLinkIsReplacedNotFollowed_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("kind");
        // Targets are relative to the current folder, where the link is made; "../" leads to the
        // folder that holds it.
        QTest::newRow("to a file") << "elsewhere.txt"
                                   << "file";
        QTest::newRow("to a read-only file") << "elsewhere.txt"
                                             << "read-only";
        QTest::newRow("to a folder") << "elsewhere"
                                     << "folder";
        QTest::newRow("dangling") << "nowhere.txt"
                                  << "none";
        QTest::newRow("to a file outside the folder") << "../outside.txt"
                                                      << "file";
        QTest::newRow("dangling, outside the folder") << "../nowhere.txt"
                                                      << "none";
    }
    void aSymbolicLinkIsReplacedNotFollowed() {
        QFETCH(QString, target);
        QFETCH(QString, kind);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir::current().mkdir(target));
        } else if (kind != QLatin1String("none")) {
            Plant(target, "target contents");
            // The target's missing write bits must not stop the save, because the link's name is
            // replaced and the target stays untouched.
            if (kind == QLatin1String("read-only"))
                QVERIFY(chmod(target.toLocal8Bit().constData(), 0444) == 0);
        }
        QVERIFY(symlink(target.toLocal8Bit().constData(), FileName.c_str()) == 0);
        NewWindow();
        form->SaveButtonClick();
        // ModeOf does not follow links, so this holds only once the link itself has given way to a
        // file.
        QVERIFY(S_ISREG(ModeOf(FileName)));
        QCOMPARE(Contents(QFileName).size(), 2176);
        if (kind == QLatin1String("folder"))
            QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        else if (kind != QLatin1String("none"))
            QCOMPARE(Contents(target), QByteArray("target contents"));
        QStringList expected{QFileName};
        // A target beside the current folder is reported to cleanup(), which compares that level:
        // "../outside.txt" becomes "outside.txt". One inside the folder is expected in the listing
        // here. A dangling link's target must not appear in either place.
        if (target.startsWith(QLatin1String("../"))) {
            if (kind != QLatin1String("none"))
                outside << target.mid(3);
        } else if (kind != QLatin1String("none")) {
            expected << target;
        }
        expected.sort();
        QCOMPARE(FolderEntries(), expected);
    }

    // A file that may be neither replaced nor written is a file that cannot be created: an
    // immutable file, or in a folder with the sticky bit (as /tmp has) a file of another user's
    // that the user may not write.
    void aFileThatMayNotBeReplacedFailsToCreate_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("immutable file") << "immutable";
        QTest::newRow("another user's file in a sticky folder") << "sticky";
    }
    void aFileThatMayNotBeReplacedFailsToCreate() {
        QFETCH(QString, kind);
        const QByteArray old = "old baseline\r\n";
        Plant(QFileName, old);
        QString report;
        if (kind == QLatin1String("immutable")) {
            // The mark lasts to the end of this block, so it is gone when the folder is cleaned
            // up, also when the test skips or fails.
            const Immutable mark(FileName.c_str());
            if (!mark.Marked())
                QSKIP("this file system cannot mark a file immutable (or we are not root)");
            NewWindow();
            ExpectSaveFailsWith(QStringLiteral("Cannot create file 7A3158C2 Baseline.txt"));
        } else {
            if (geteuid() != 0)
                QSKIP("needs root: the test saves as user nobody over a file of root's");
            // not nobody's to write; a writable one is written in place (tested above)
            QVERIFY(chmod(FileName.c_str(), 0644) == 0);
            // QTemporaryDir makes its folder for the owner alone; without this, user nobody could
            // not reach the one inside.
            QVERIFY(chmod(folder->path().toLocal8Bit().constData(), 0755) == 0);
            // With the sticky bit anyone may add a file, but only the owner of a file or of the
            // folder may replace or remove it. User nobody is neither.
            QVERIFY(chmod(work.toLocal8Bit().constData(), 01777) == 0);
            report = ReportOfChild(ChildUser::Nobody, OutcomeOfSave);
            QCOMPARE(report, QStringLiteral("Cannot create file 7A3158C2 Baseline.txt"));
        }
        QCOMPARE(Contents(QFileName), old);
        // User nobody could create a new file here, so this also shows that it was removed after
        // the refusal.
        QCOMPARE(FolderEntries(), QStringList{QFileName});
    }

    void aHardLinkIsReplacedNotWrittenThrough() {
        const QByteArray old = "a file outside the folder\r\n";
        Plant(QStringLiteral("../outside.txt"), old);
        outside << QStringLiteral("outside.txt");
        // Both names now share one inode. Writing in place would change the outside file too,
        // while a replacement gives this name an inode of its own.
        QVERIFY(link("../outside.txt", FileName.c_str()) == 0);
        NewWindow();
        form->SaveButtonClick();
        QCOMPARE(Contents(QFileName).size(), 2176);
        QCOMPARE(Contents(QStringLiteral("../outside.txt")), old);
        QCOMPARE(FolderEntries(), QStringList{QFileName});
    }

    // The user's own file whose group it is not a member of: the new file gets the user's group,
    // so the old mode would hand the old group's permissions to another group. It takes the
    // ordinary mode instead.
    void aGroupThatCannotBeKeptTakesTheOldModeWithIt() {
        if (geteuid() != 0)
            QSKIP("needs root: the test gives user nobody a file of group root");
        Plant(QFileName, "old contents");
        QVERIFY(chown(FileName.c_str(), 65534, 0) == 0);
        QVERIFY(chmod(FileName.c_str(), 0660) == 0);
        QVERIFY(chmod(folder->path().toLocal8Bit().constData(), 0755) == 0);
        QVERIFY(chmod(work.toLocal8Bit().constData(), 0777) == 0);
        const QString report = ReportOfChild(ChildUser::Nobody, [] {
            umask(022);
            return OutcomeOfSave();
        });
        QCOMPARE(report, QStringLiteral("saved"));
        struct stat status {};
        QVERIFY(stat(FileName.c_str(), &status) == 0);
        QCOMPARE(status.st_uid, uid_t(65534));
        QVERIFY(status.st_gid != 0);
        QCOMPARE(uint(status.st_mode & 07777), 0644u);
    }

    // Root may write anywhere, so the folder is tried as user nobody, in a child process.
    void aReadOnlyFolderFailsToCreate_data() {
        QTest::addColumn<bool>("old");
        QTest::addColumn<uint>("mode"); // of the old file
        QTest::newRow("no old file") << false << 0u;
        QTest::newRow("old file, not the user's to write") << true << 0644u;
    }
    void aReadOnlyFolderFailsToCreate() {
        QFETCH(bool, old);
        QFETCH(uint, mode);
        if (geteuid() != 0)
            QSKIP("needs root: the test runs the save as user nobody in a folder of root's");
        const QByteArray contents = "old baseline\r\n";
        if (old) {
            Plant(QFileName, contents);
            QVERIFY(chmod(FileName.c_str(), mode) == 0);
        }
        QVERIFY(chmod(folder->path().toLocal8Bit().constData(), 0755) == 0);
        // No write bit for anyone, which keeps user nobody from adding a file.
        QVERIFY(chmod(work.toLocal8Bit().constData(), 0555) == 0);
        const QString report = ReportOfChild(ChildUser::Nobody, [] {
            // If the folder can be written after all, the report says so, and the comparison fails
            // with the real cause instead of a misleading "saved".
            if (access(".", W_OK) == 0)
                return std::string("the folder is writable");
            return OutcomeOfSave();
        });
        QCOMPARE(report, QStringLiteral("Cannot create file 7A3158C2 Baseline.txt"));
        if (old) {
            QCOMPARE(Contents(QFileName), contents);
            QCOMPARE(FolderEntries(), QStringList{QFileName});
        } else {
            QCOMPARE(FolderEntries(), QStringList());
        }
    }

    // A file the user may not write is not replaced, although the folder would let it be:
    // the save fails as writing the file would.
    void anotherUsersFileThatTheUserMayNotWriteFailsToCreate_data() {
        // Group and others have 4 or 0 in each mode, so user nobody lacks the write bit whichever
        // of the two applies.
        QTest::addColumn<uint>("mode");
        QTest::newRow("0644") << 0644u;
        QTest::newRow("0640") << 0640u;
        QTest::newRow("0600") << 0600u;
    }
    void anotherUsersFileThatTheUserMayNotWriteFailsToCreate() {
        QFETCH(uint, mode);
        if (geteuid() != 0)
            QSKIP("needs root: the test saves as user nobody over a file of root's");
        const QByteArray contents = "old baseline\r\n";
        Plant(QFileName, contents);
        QVERIFY(chmod(FileName.c_str(), mode) == 0);
        QVERIFY(chmod(folder->path().toLocal8Bit().constData(), 0755) == 0);
        // Without the sticky bit a rename over the file would succeed, so the refusal has to come
        // from the file's own permissions.
        QVERIFY(chmod(work.toLocal8Bit().constData(), 0777) == 0); // anyone may add and replace
        QCOMPARE(ReportOfChild(ChildUser::Nobody, OutcomeOfSave),
                 QStringLiteral("Cannot create file 7A3158C2 Baseline.txt"));
        QCOMPARE(Contents(QFileName), contents);
        // The refused save must not touch the permissions on its way either.
        QCOMPARE(uint(ModeOf(FileName) & 07777), mode);
        QCOMPARE(FolderEntries(), QStringList{QFileName});
    }

    // Where the folder takes no new file (read-only) or does not let the name be replaced (sticky,
    // another user's file), but the file itself is writable, the save writes the file in place:
    // the same bytes as any save, the same errors, and a size limit leaves the old file whole.
    void aWritableFileIsWrittenInPlaceWhereTheFolderRefuses_data() {
        QTest::addColumn<uint>("folderMode");
        QTest::addColumn<bool>("limited"); // a file-size limit below the file's size
        QTest::addColumn<QString>("outcome");
        QTest::newRow("read-only folder") << 0555u << false << "saved";
        QTest::newRow("sticky folder") << 01777u << false << "saved";
        QTest::newRow("read-only folder, size limit") << 0555u << true << "Stream write error";
        QTest::newRow("sticky folder, size limit") << 01777u << true << "Stream write error";
    }
    void aWritableFileIsWrittenInPlaceWhereTheFolderRefuses() {
        QFETCH(uint, folderMode);
        QFETCH(bool, limited);
        QFETCH(QString, outcome);
        if (geteuid() != 0)
            QSKIP("needs root: the test saves as user nobody in a folder of root's");
        // 400 times 14 bytes are 5600. A save in place has to cut the file down to 2176, or old
        // lines would follow the new ones.
        const QByteArray old = QByteArray("old baseline\r\n").repeated(400); // longer than a save
        Plant(QFileName, old);
        QVERIFY(chmod(FileName.c_str(), 0666) == 0);
        struct stat before {};
        // Kept for the inode number, which is compared after the save.
        QVERIFY(stat(FileName.c_str(), &before) == 0);
        QVERIFY(chmod(folder->path().toLocal8Bit().constData(), 0755) == 0);
        QVERIFY(chmod(work.toLocal8Bit().constData(), folderMode) == 0);
        const QString report = ReportOfChild(ChildUser::Nobody, [limited] {
            // Checks the preparation: a folder that is writable and not sticky would take the
            // ordinary replacement, and the test would say nothing about writing in place.
            if (access(".", W_OK) == 0 && !(ModeOf(".") & S_ISVTX))
                return std::string("the folder takes new files");
            if (limited) {
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                // Below the 2176 bytes of the save. Here the old file itself is the one to be
                // written, so the failure has to come before any of its contents are lost.
                limit.rlim_cur = 1000;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return std::string("cannot set the limit");
            }
            return OutcomeOfSave();
        });
        QCOMPARE(report, outcome);
        QCOMPARE(Contents(QFileName), limited ? old : QByteArray(2176, '0'));
        struct stat after {};
        QVERIFY(stat(FileName.c_str(), &after) == 0);
        // The same inode proves that the file was written in place; a replacement would have
        // brought a new one.
        QCOMPARE(after.st_ino, before.st_ino);
        // User nobody wrote the contents, but the file stays root's.
        QCOMPARE(after.st_uid, uid_t(0));
        QCOMPARE(uint(after.st_mode & 07777), 0666u);
        QCOMPARE(FolderEntries(), QStringList{QFileName});
    }

    // The new file is made, but the disk has no room for its contents.
    void aFullDiskKeepsTheOldFile_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::newRow("an old file") << QByteArray("old baseline\r\n").repeated(40);
        QTest::newRow("no old file") << QByteArray();
    }
    void aFullDiskKeepsTheOldFile() {
        QFETCH(QByteArray, old);
        // Out of the folder before the mount covers it: a process already inside would go on
        // seeing the folder underneath.
        QVERIFY(QDir::setCurrent(folder->path()));
        const SmallDisk disk(work);
        if (!disk.Mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a 16 KiB tmpfs to fill (needs root and "
                                            "CAP_SYS_ADMIN): ") +
                             disk.Error()));
        QVERIFY(QDir::setCurrent(work)); // into the small disk
        if (!old.isEmpty())
            Plant(QFileName, old);
        // Comes after the old file is planted, which needs room of its own. From here on a new
        // file can be created but not filled.
        QVERIFY(FillTheDisk("filler"));
        NewWindow();
        ExpectSaveFailsWith(QStringLiteral("Stream write error"));
        // Apart from the filler and the old file, if there was one, nothing may be left of the
        // failed save.
        QStringList expected{QStringLiteral("filler")};
        if (!old.isEmpty()) {
            QCOMPARE(Contents(QFileName), old);
            expected << QFileName;
        }
        expected.sort();
        QCOMPARE(FolderEntries(), expected);
        // With room again the same save goes through.
        QVERIFY(QFile::remove(QStringLiteral("filler")));
        // The earlier failure must not stand in the way of a later save from the same window.
        form->SaveButtonClick();
        QCOMPARE(Contents(QFileName).size(), 2176);
        QCOMPARE(FolderEntries(), QStringList{QFileName});
        // Back out of the small disk before it is unmounted at the end of the test.
        QVERIFY(QDir::setCurrent(folder->path()));
    }

    // In a sticky folder the new file is made but may not replace another user's file, which is
    // then written in place: by then the new file is gone, so room for one copy is enough.
    void aDiskWithRoomForOneCopyTakesTheSaveInPlace() {
        if (geteuid() != 0)
            QSKIP("needs root: the test saves as user nobody in a folder of root's");
        QVERIFY(QDir::setCurrent(folder->path()));
        QVERIFY(chmod(folder->path().toLocal8Bit().constData(), 0755) == 0);
        const SmallDisk disk(work);
        if (!disk.Mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a 16 KiB tmpfs to fill (needs root and "
                                            "CAP_SYS_ADMIN): ") +
                             disk.Error()));
        QVERIFY(QDir::setCurrent(work));
        Plant(QFileName, ""); // empty: it holds no page of the disk
        QVERIFY(chmod(FileName.c_str(), 0666) == 0);
        // Filled before the folder becomes sticky, with the empty target already in place.
        QVERIFY(FillTheDisk("filler"));
        const off_t page = 4096, filled = QFileInfo(QStringLiteral("filler")).size();
        // Rounds down to whole pages and takes one off: a filler of 16384 bytes shrinks to 12288,
        // which frees 4096. That holds one save of 2176 bytes, but not a temporary copy beside it,
        // since each file takes whole pages.
        QVERIFY(truncate("filler", filled / page * page - page) == 0); // one page free
        // Now user nobody may add files but not replace root's, which leads the save to write in
        // place.
        QVERIFY(chmod(".", 01777) == 0);
        QCOMPARE(ReportOfChild(ChildUser::Nobody, OutcomeOfSave), QStringLiteral("saved"));
        QCOMPARE(Contents(QFileName), QByteArray(2176, '0'));
        QStringList expected{QStringLiteral("filler"), QFileName};
        expected.sort();
        QCOMPARE(FolderEntries(), expected);
        QVERIFY(QDir::setCurrent(folder->path()));
    }

    void aFailedClickOpensTheErrorBox() {
        // A folder of that name makes the save fail for any user, so the test needs no privileges.
        QVERIFY(QDir::current().mkdir(QFileName));
        NewWindow();
        // The count runs on from earlier tests, so the difference is what matters.
        const int before = ErrorBoxesOpened();
        form->SaveButton->click();
        // Lets the event loop run once, so that a box opened from there is up before the checks.
        QTest::qWait(0);
        QCOMPARE(ErrorBoxesOpened(), before + 1);
        QVERIFY(OpenErrorBox() != nullptr);
        // The box ends the message with a full stop, which the exception's own text does not have.
        QCOMPARE(OpenErrorBox()->text(),
                 QStringLiteral("Cannot create file 7A3158C2 Baseline.txt."));
        QCOMPARE(form->BaselineLabel->text(), QStringLiteral("Steady 1.0s…"));
        QCOMPARE(form->StatusText(), QStringLiteral("Something"));
        OpenErrorBox()->close();
    }
};

QTEST_MAIN(BaselineFileTest)
#include "BaselineFileTest.moc"
