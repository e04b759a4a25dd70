// SPDX-License-Identifier: MIT
// The baseline learner tick by tick on a fake bus, read back from the window.
#include "FakeBus.h"
#include "FormDriver.h"
#include "monitor/FlashColours.h"
#include "monitor/SteadyText.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"

#include <QApplication>
#include <QGroupBox>
#include <QLocale>
#include <QMessageBox>
#include <QTest>

#include <climits>

namespace {

// In the usual PCI layout the bus sits above bit 8 and the device above bit 3, so 5 << 8 | 3 << 3
// gives 0x518 with function 0.
constexpr TConfigAddress Board = 0x0518; // bus 5, device 3

// Serves both as text put into the label and as the text expected back, so the match has to be
// exact, period included.
const QString Saved = QStringLiteral("Saved.");
const QString Changed = QStringLiteral("Changed!");

// Sets the application's button face for one test and puts the old palette back afterwards.
class ButtonFaceScope {
  public:
    // The old palette is copied before anything is set, and only a copy of it is altered, so every
    // role except Button keeps its colour.
    explicit ButtonFaceScope(const QColor& face) : saved(QApplication::palette()) {
        QPalette palette = saved;
        palette.setColor(QPalette::Button, face);
        QApplication::setPalette(palette);
    }
    // Also runs when a failing QCOMPARE returns early from the test, so the next test doesn't
    // inherit the face.
    ~ButtonFaceScope() { QApplication::setPalette(saved); }

  private:
    QPalette saved;
};

// Makes `locale` the user's and announces it to `form` as the system announces a change.
class LocaleScope {
  public:
    // The default locale is set before the event goes out, so a handler that asks for the default
    // locale already gets the new one.
    LocaleScope(QWidget* form, const QLocale& locale) : form(form) {
        QLocale::setDefault(locale);
        Announce();
    }
    // Sends to the form once more, so the form must outlive the scope. It does when the scope is
    // local to a test, because cleanup() destroys the form only after the test has returned.
    ~LocaleScope() {
        QLocale::setDefault(saved);
        Announce();
    }

  private:
    // sendEvent delivers before it returns and doesn't take ownership, so the event can live on
    // the stack and the form has reacted by the next statement.
    void Announce() {
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(form, &change);
    }
    QWidget* form;
    // A default-constructed QLocale copies the current default. This member is initialised before
    // the constructor body calls setDefault, so it holds the earlier locale.
    QLocale saved;
};

// Reads the palette and not painted pixels, so it also works while the window is hidden.
QColor LabelBackground(const QLabel* label) {
    return label->palette().color(QPalette::Window);
}
QColor LabelTextColour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// Every test starts from the state init() builds, then alternates Flip() on the fake bus with
// Tick() and checks the label, WatchMask, FlashLevel and SteadyTicks. A change to a watched bit
// clears that bit from the mask, sets the level to 256 and the count to 0. A steady tick takes 4
// off the level, down to 0, and adds one to the count.
class BaselineLearnerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> form;
    FakeBus* bus = nullptr;

    // The state the hand-over leaves: the board found, its snapshot taken, every bit watched.
    void FoundBoard() {
        // The baseline is taken from the board just placed, with nothing flipped yet, so a tick
        // before the first Flip() is a steady one.
        bus = &FakeBus::Install();
        bus->Place(Board, TargetId);
        form = NewForm();
        form->Application->Uninstall();
        ScanAddress = Board;
        Baseline = bus->At(Board);
        WatchMask.fill(0xFFFFFFFFu);
        // The timer has to be active even though most tests call the handler themselves, because a
        // tick on a stopped timer does nothing.
        form->BaselineScanTimer->start();
    }

    // Calls the handler directly, so ticks take no real time. The timer's own timeouts can't slip
    // in between unless a test runs the event loop.
    void Tick() { form->BaselineScanTimerTimer(); }
    void SteadyFor(int count) {
        for (int i = 0; i < count; ++i)
            Tick();
    }
    // XOR, so flipping the same bits a second time restores the earlier value.
    void Flip(int dword, uint32_t bits) { bus->At(Board)[dword] ^= bits; }
    QString LabelText() const { return form->BaselineLabel->text(); }

  private slots:
    void init() { FoundBoard(); }
    // Runs after failed tests too. A box left open is removed so that the next test doesn't find
    // it, and the form goes before the backend it works with.
    void cleanup() {
        if (QMessageBox* box = OpenErrorBox())
            delete box;
        form.reset();
        veldro32::testing::InstallBackend(nullptr);
    }

    // Each channel fades separately between its face value and an extreme: 0 for a face of 128 or
    // more, 255 below that. At level 128 a face of 240 gives 240 * 128 / 256 = 120. The text is
    // 255 minus the rounded background, here 135.
    void flashColours_data() {
        QTest::addColumn<QColor>("face");
        QTest::addColumn<int>("level");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light face, full flash is black")
            << QColor(240, 240, 240) << 256 << QColor(0, 0, 0) << QColor(255, 255, 255);
        QTest::newRow("light face, half")
            << QColor(240, 240, 240) << 128 << QColor(120, 120, 120) << QColor(135, 135, 135);
        // Ties round to even: 241 / 2 = 120.5 becomes 120, and 16 + 239 / 2 = 135.5 becomes 136.
        // The text comes from the rounded value, so red is 255 - 120 = 135, whereas rounding 134.5
        // by itself would give 134.
        QTest::newRow("120.5 and 135.5 go to the even neighbour")
            << QColor(241, 200, 16) << 128 << QColor(120, 100, 136) << QColor(135, 155, 119);
        QTest::newRow("121.5 goes up to 122")
            << QColor(243, 243, 243) << 128 << QColor(122, 122, 122) << QColor(133, 133, 133);
        QTest::newRow("one step into the fade")
            << QColor(240, 240, 240) << 252 << QColor(4, 4, 4) << QColor(251, 251, 251);
        QTest::newRow("dark face flashes white")
            << QColor(30, 100, 127) << 256 << QColor(255, 255, 255) << QColor(0, 0, 0);
        // One colour with channels on both sides of the limit: 128 goes halfway to 0, which is 64,
        // and 127 goes halfway to 255, which is 191. The 0 reaches 127.5 and rounds to 128.
        QTest::newRow("128 is light, 127 dark")
            << QColor(128, 127, 0) << 128 << QColor(64, 191, 128) << QColor(191, 64, 127);
        QTest::newRow("level 0 is the face itself")
            << QColor(239, 10, 200) << 0 << QColor(239, 10, 200) << QColor(16, 245, 55);
        QTest::newRow("level 4 on a light face")
            << QColor(240, 240, 240) << 4 << QColor(236, 236, 236) << QColor(19, 19, 19);
    }
    void flashColours() {
        QFETCH(QColor, face);
        QFETCH(int, level);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        const TFlashColours colours = FlashColours(face, level);
        QCOMPARE(colours.background, background);
        QCOMPARE(colours.text, text);
    }

    // One tick counts as a tenth of a second, so the last digit of the count goes behind the
    // separator: 10 becomes 1.0. INT_MAX, 2147483647, must come out whole, which rules out int
    // arithmetic that first increases the count.
    void steadyText_data() {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("first tick") << 1 << "." << QStringLiteral("Steady 0.1s…");
        QTest::newRow("whole second") << 10 << "." << QStringLiteral("Steady 1.0s…");
        QTest::newRow("no grouping") << 12345678 << "." << QStringLiteral("Steady 1234567.8s…");
        QTest::newRow("largest count") << INT_MAX << "," << QStringLiteral("Steady 214748364,7s…");
    }
    void steadyText() {
        QFETCH(int, ticks);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(SteadyText(ticks, separator.front()), text);
    }

    // Until a change is seen the label must look as it was created, so the whole palette is
    // compared and the background must stay unfilled.
    void beforeTheFirstChangeTheLabelKeepsItsColours() {
        const QPalette created = form->BaselineLabel->palette();
        SteadyFor(3);
        QCOMPARE(LabelText(), QStringLiteral("Steady 0.3s…"));
        QCOMPARE(FlashLevel, 0);
        QCOMPARE(form->BaselineLabel->palette(), created);
        QVERIFY(!form->BaselineLabel->autoFillBackground());
    }

    void aTogglingBitIsDroppedOnceAndNeverFlashesAgain() {
        const TConfigSnapshot snapshot = Baseline;
        Tick();
        Flip(4, 0x00000100u);
        Tick();
        QCOMPARE(LabelText(), Changed);
        QCOMPARE(WatchMask[4], ~0x00000100u);
        QCOMPARE(FlashLevel, 256);
        QCOMPARE(SteadyTicks, 0);
        // The level falls from 256 by 4 a tick and reaches 0 at tick 64. The last six rounds check
        // that it stays there while the count goes on.
        for (int tick = 1; tick <= 70; ++tick) {
            Flip(4, 0x00000100u);
            Tick();
            QCOMPARE(FlashLevel, std::max(0, 256 - 4 * tick));
            QCOMPARE(SteadyTicks, tick);
            QVERIFY(LabelText().startsWith(QStringLiteral("Steady ")));
        }
        QCOMPARE(WatchMask[4], ~0x00000100u);
        for (unsigned i = 0; i < WatchMask.size(); ++i) {
            if (i != 4)
                QCOMPARE(WatchMask[i], 0xFFFFFFFFu);
        }
        QVERIFY(Baseline == snapshot); // the snapshot itself is never updated
    }

    // Both dwords must be handled in the same tick. If the scan stopped at the first difference,
    // dword 63 would count as a new change on the next tick, and the level would be 256 again
    // instead of 252.
    void twoDwordsChangingTogetherAreMaskedWithOneFlash() {
        Flip(1, 0x80000001u);
        Flip(63, 0x00F00000u);
        Tick();
        QCOMPARE(WatchMask[1], 0x7FFFFFFEu);
        QCOMPARE(WatchMask[63], 0xFF0FFFFFu);
        QCOMPARE(FlashLevel, 256);
        QCOMPARE(LabelText(), Changed);
        Tick();
        QCOMPARE(FlashLevel, 252);
        QCOMPARE(LabelText(), QStringLiteral("Steady 0.1s…"));
    }

    // After both flips the dword differs from the baseline only in 0xF ^ 0x1F = 0x10, so the
    // second tick drops bit 4 and leaves the four dropped earlier as they are.
    void bitsFlippingBackAreAlsoDropped() {
        Flip(7, 0x0000000Fu);
        Tick();
        QCOMPARE(WatchMask[7], 0xFFFFFFF0u);
        // Back to their baseline values: unwatched now, so no change; a further bit in the same
        // dword still counts.
        Flip(7, 0x0000001Fu);
        Tick();
        QCOMPARE(WatchMask[7], 0xFFFFFFE0u);
        QCOMPARE(LabelText(), Changed);
    }

    void steadyTimeAfterAChange_data() {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << 7 << false << QStringLiteral("Steady 0.7s…");
        QTest::newRow("123") << 123 << false << QStringLiteral("Steady 12.3s…");
        QTest::newRow("7, German") << 7 << true << QStringLiteral("Steady 0,7s…");
        QTest::newRow("123, German") << 123 << true << QStringLiteral("Steady 12,3s…");
    }
    void steadyTimeAfterAChange() {
        QFETCH(int, ticks);
        QFETCH(bool, german);
        QFETCH(QString, text);
        // The C locale is named explicitly so that the period doesn't depend on the machine's
        // settings.
        const QLocale locale = german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
        LocaleScope scope(form.get(), locale);
        QCOMPARE(form->DecimalSeparator, german ? QChar(u',') : QChar(u'.'));
        // Steady ticks before the change show that the count restarts: with 7 ticks afterwards the
        // label must say 0.7, not 1.2 or 1.3.
        SteadyFor(5);
        Flip(9, 0x4u);
        Tick();
        SteadyFor(ticks);
        QCOMPARE(LabelText(), text);
        QCOMPARE(SteadyTicks, ticks);
    }

    void theFlashShowsInTheWindowAndFades() {
        const ButtonFaceScope face(QColor(240, 240, 240));
        form->BaselineGroup->show();
        // Lays the window out at once instead of waiting for the event loop, so the label has its
        // real size before its colours are read.
        form->Layout->activate();
        QVERIFY(form->BaselineLabel->width() > 10 && form->BaselineLabel->height() > 10);
        Flip(0, 0x10000u);
        Tick();
        ShownColours shown = ColoursShown(*form, form->BaselineLabel);
        QCOMPARE(shown.background, QColor(0, 0, 0));
        QCOMPARE(shown.text, QColor(255, 255, 255));
        // 32 ticks of 4 take the level from 256 to 128, and the next 32 take it to 0, where the
        // face colour is back.
        SteadyFor(32);
        QCOMPARE(FlashLevel, 128);
        QCOMPARE(LabelBackground(form->BaselineLabel), QColor(120, 120, 120));
        QCOMPARE(LabelTextColour(form->BaselineLabel), QColor(135, 135, 135));
        shown = ColoursShown(*form, form->BaselineLabel);
        QCOMPARE(shown.background, QColor(120, 120, 120));
        QCOMPARE(shown.text, QColor(135, 135, 135));
        SteadyFor(32);
        QCOMPARE(FlashLevel, 0);
        QCOMPARE(ColoursShown(*form, form->BaselineLabel).background, QColor(240, 240, 240));
    }

    // init() built the form before this face was set, so colours worked out from a face remembered
    // at creation would fail here.
    void theColoursFollowTheFaceOfTheMoment() {
        const ButtonFaceScope face(QColor(241, 200, 16));
        Flip(0, 0x1u);
        Tick();
        SteadyFor(32);
        QCOMPARE(LabelBackground(form->BaselineLabel), QColor(120, 100, 136));
        QCOMPARE(LabelTextColour(form->BaselineLabel), QColor(135, 155, 119));
    }

    // The second change finds the level already at 256. With no new level there is nothing to
    // recolour, though the text and count are still set.
    void changesOnConsecutiveTicksDoNotRecolour() {
        const ButtonFaceScope face(QColor(240, 240, 240));
        SteadyFor(5);
        Flip(2, 0x1u);
        Tick();
        QCOMPARE(LabelBackground(form->BaselineLabel), QColor(0, 0, 0));
        // A marker that a second recolouring would overwrite.
        SetLabelColours(form->BaselineLabel, Qt::blue, Qt::blue);
        Flip(3, 0x2u);
        Tick();
        QCOMPARE(FlashLevel, 256);
        QCOMPARE(SteadyTicks, 0);
        QCOMPARE(LabelText(), Changed);
        QCOMPARE(LabelBackground(form->BaselineLabel), QColor(Qt::blue));
        // A steady tick changes the level and recolours.
        Tick();
        QCOMPARE(FlashLevel, 252);
        QCOMPARE(LabelBackground(form->BaselineLabel), QColor(4, 4, 4));
    }

    void steadyTicksAtLevelZeroDoNotRecolour() {
        Flip(2, 0x1u);
        Tick();
        // 64 ticks of 4 use up the full 256, so the marker is set once the fade has ended.
        SteadyFor(64);
        QCOMPARE(FlashLevel, 0);
        SetLabelColours(form->BaselineLabel, Qt::blue, Qt::blue);
        SteadyFor(3);
        QCOMPARE(LabelBackground(form->BaselineLabel), QColor(Qt::blue));
    }

    void onlyTheExactSavedTextSurvivesSteadyTicks_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("Saved.") << Saved << Saved;
        QTest::newRow("no period") << QStringLiteral("Saved") << QStringLiteral("Steady 0.4s…");
        QTest::newRow("lower case") << QStringLiteral("saved.") << QStringLiteral("Steady 0.4s…");
        QTest::newRow("trailing blank")
            << QStringLiteral("Saved. ") << QStringLiteral("Steady 0.4s…");
    }
    void onlyTheExactSavedTextSurvivesSteadyTicks() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        Flip(5, 0x1u);
        Tick();
        // Set after the change, which would otherwise overwrite it with "Changed!".
        form->BaselineLabel->setText(before);
        SteadyFor(4);
        QCOMPARE(LabelText(), after);
        // The count and the fade go on behind the kept text: four ticks give 256 - 16 = 240. Only
        // the next change replaces it.
        QCOMPARE(SteadyTicks, 4);
        QCOMPARE(FlashLevel, 240);
        Flip(5, 0x2u);
        Tick();
        QCOMPARE(LabelText(), Changed);
    }

    // A null `shown` stands for the case where the label is left to the count; otherwise the text
    // is put there just before the last tick.
    void theLearnerFinishesWhenTheCountCanGoNoHigher_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("finished");
        QTest::newRow("counting") << QString() << QStringLiteral("Done.");
        QTest::newRow("saved") << Saved << Saved;
    }
    void theLearnerFinishesWhenTheCountCanGoNoHigher() {
        QFETCH(QString, shown);
        QFETCH(QString, finished);
        const ButtonFaceScope face(QColor(240, 240, 240));
        Flip(6, 0x1u);
        Tick();
        SteadyFor(60);
        QCOMPARE(FlashLevel, 16);
        // Set by hand, since counting there in tenths of a second would take more than six years.
        // The level is 16 here, so the next three ticks bring it to 12, 8 and 4.
        SteadyTicks = INT_MAX - 2;
        Tick();
        Tick();
        QCOMPARE(SteadyTicks, INT_MAX);
        QVERIFY(form->BaselineScanTimer->isActive());
        if (!shown.isNull())
            form->BaselineLabel->setText(shown);
        else
            QCOMPARE(LabelText(), QStringLiteral("Steady 214748364.7s…"));
        // The count can't be raised past INT_MAX without overflowing, so this steady tick stops
        // the timer and leaves the count as it is.
        Tick();
        QVERIFY(!form->BaselineScanTimer->isActive());
        QCOMPARE(LabelText(), finished);
        QCOMPARE(SteadyTicks, INT_MAX);
        QCOMPARE(FlashLevel, 4); // the fade goes on through the last tick
        QCOMPARE(LabelBackground(form->BaselineLabel), QColor(236, 236, 236));
        // Stopped: a tick reads nothing and changes nothing.
        bus->accesses = 0;
        Flip(6, 0x2u);
        Tick();
        QCOMPARE(bus->accesses, 0L);
        QCOMPARE(WatchMask[6], 0xFFFFFFFEu);
        QCOMPARE(LabelText(), finished);
    }

    // A change takes precedence over finishing: with the count already at INT_MAX, the tick resets
    // it and the timer keeps running.
    void aChangeOnTheLastPossibleTickStartsTheCountAgain() {
        SteadyTicks = INT_MAX;
        Flip(8, 0x1u);
        Tick();
        QVERIFY(form->BaselineScanTimer->isActive());
        QCOMPARE(SteadyTicks, 0);
        QCOMPARE(LabelText(), Changed);
    }

    // The count stays at INT_MAX when the timer stops, so starting the timer again doesn't resume
    // counting; the next steady tick ends it once more.
    void aRestartedTimerFinishesOnItsNextSteadyTick() {
        SteadyTicks = INT_MAX;
        Tick();
        QVERIFY(!form->BaselineScanTimer->isActive());
        form->BaselineScanTimer->start();
        Tick();
        QVERIFY(!form->BaselineScanTimer->isActive());
        QCOMPARE(LabelText(), QStringLiteral("Done."));
    }

    void aPortFaultLeavesTheDroppedBitsAndTheNextTickTriesAgain() {
        Flip(2, 0x10u);
        Tick();
        QCOMPARE(WatchMask[2], ~0x10u);
        Tick();
        Flip(3, 0x20u);
        bus->accesses = 0;
        bus->PrivilegeFaultAt(41, 41); // in the middle of the snapshot
        // The exception leaves the tick before any result is stored: mask, level, count and text
        // are those of the previous tick. The flipped bit is still on the bus, so the next
        // complete tick finds it.
        QVERIFY_THROWS_EXCEPTION(EPrivilege, Tick());
        QCOMPARE(WatchMask[2], ~0x10u);
        QCOMPARE(WatchMask[3], 0xFFFFFFFFu);
        QCOMPARE(FlashLevel, 252);
        QCOMPARE(SteadyTicks, 1);
        QCOMPARE(LabelText(), QStringLiteral("Steady 0.1s…"));
        Tick();
        QCOMPARE(WatchMask[3], ~0x20u);
        QCOMPARE(LabelText(), Changed);
    }

    void aFaultInATimerTickOpensTheErrorBoxAndTheTimerRuns() {
        bus->PrivilegeFaultAt(1);
        // The test compares with the number of boxes opened beforehand, so boxes from earlier
        // tests don't matter.
        const int before = ErrorBoxesOpened();
        // qWait runs the event loop, so here the real timer ticks. The wait spans several tenths
        // of a second, yet only one box may open although the fault stays in place.
        QTest::qWait(350);
        QCOMPARE(ErrorBoxesOpened(), before + 1);
        QCOMPARE(OpenErrorBox()->text(), QStringLiteral("Privileged instruction."));
        QVERIFY(form->BaselineScanTimer->isActive());
        // The fault must be gone before the second wait. The box is still open then, which shows
        // that ticks go on behind it.
        bus->ClearFault();
        Flip(1, 0x1u);
        QTest::qWait(250);
        QCOMPARE(WatchMask[1], 0xFFFFFFFEu);
    }
};

// Creates the QApplication that the form and the palette calls need. The moc file is included
// below because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(BaselineLearnerTest)
#include "BaselineLearnerTest.moc"
