// SPDX-License-Identifier: MIT
// What assistive technology is given, read in process from the window's accessible interfaces:
// the frame, the verdict's name and description, the notice shown for new verdicts (spaced in
// time, named by the program in the background, with what changed on coming back), the
// position, and hidden buttons with nothing to press or focus.
#include "ui/Accessibility.h"
#include "FakeBus.h"
#include "FormDriver.h"
#include "TimerTicks.h"
#include "ui/AccessibilityTesting.h"
#include "ui/HealthTip.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr TConfigAddress Board = 0x0308; // bus 3, device 1

// The announcements' clock, moved on by the tests.
TAnnouncementTime Now;

QAccessibleInterface* Of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Counts the times a widget is shown.
class TShowCounter : public QObject {
  public:
    explicit TShowCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int shown = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        shown += event->type() == QEvent::Show;
        return false;
    }
};

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> form;
    FakeBus* bus = nullptr;

    static void Activate(QWidget* window) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

  private slots:
    void init() {
        VerdictNoticeNow = [] { return Now; };
        bus = &FakeBus::Install();
        bus->Place(Board, TargetId);
        form = NewForm();
    }
    void cleanup() {
        form.reset();
        VerdictNoticeNow = TAnnouncementClock::now;
        veldro32::testing::InstallBackend(nullptr);
    }

    void theWindowIsAFrameNamedByItsCaption() {
        QCOMPARE(Of(form.get())->role(), QAccessible::Window);
        QCOMPARE(Of(form.get())->text(QAccessible::Name), QStringLiteral("Morvane"));
        QCOMPARE(Of(form.get())->text(QAccessible::Description),
                 QStringLiteral("F1 reads the report behind the verdict; Ctrl+C copies it."));
    }

    // In the window, a tick a second: the first verdict and the first change at once, then at
    // most one change in five seconds, with the latest state; the label names every tick's.
    void eachNewVerdictIsNamedDescribedAndAnnouncedAtMostOnceInFiveSeconds() {
        const TShowCounter* notice = new TShowCounter(form->VerdictNotice);
        Activate(form.get());
        RunIdle(*form);
        QAccessibleInterface* verdict = Of(form->HealthLabel);
        const QString ok = QStringLiteral("OK"), mismatch = QStringLiteral("Mismatch!"),
                      back = QStringLiteral("Back To OK");
        const struct {
            uint flip; // the bits of dword 4 that differ at this tick
            QString name;
            int shown;    // the notice's shows so far
            QString told; // its name
        } ticks[] = {
            {0, ok, 1, ok}, // the hand-over's tick
            {0, ok, 1, ok},
            {0x00010000u, mismatch, 2, mismatch},
            {0, back, 2, mismatch}, // a second after the last change: it waits
            {0x00010000u, mismatch, 2, mismatch},
            {0, back, 2, mismatch},
            {0, back, 2, mismatch},
            {0, back, 3, back}, // five seconds after
            {0x00010000u, mismatch, 3, back},
            {0x00010000u, mismatch, 3, back},
            {0, back, 3, back}, // as told: nothing waits
            {0, back, 3, back},
            {0x00010000u, mismatch, 4, mismatch},
        };
        for (size_t i = 0; i < std::size(ticks); ++i) {
            if (i > 0) {
                Now += std::chrono::seconds(1);
                bus->At(Board)[4] = Baseline[4] ^ ticks[i].flip;
                QVERIFY(DeliverTick(form->HealthScanTimer));
            }
            QCOMPARE(verdict->text(QAccessible::Name), ticks[i].name);
            QCOMPARE(verdict->text(QAccessible::Description), CurrentHealthReport());
            QCOMPARE(notice->shown, ticks[i].shown);
            QCOMPARE(Of(form->VerdictNotice)->role(), QAccessible::Notification);
            QCOMPARE(Of(form->VerdictNotice)->text(QAccessible::Name), ticks[i].told);
            QVERIFY(form->VerdictNotice->isVisible());
            QVERIFY(form->VerdictNotice->size().isEmpty());
        }
    }

    // While another window is the active one a change is told with the program's name; coming
    // back tells what changed meanwhile, and nothing when nothing did.
    void awayTheProgramIsNamedAndComingBackTellsWhatChanged() {
        const TShowCounter* notice = new TShowCounter(form->VerdictNotice);
        QWidget other;
        other.setWindowTitle(QStringLiteral("Notes"));
        other.show();
        Activate(form.get());
        RunIdle(*form);
        QCOMPARE(Of(form->VerdictNotice)->text(QAccessible::Name), QStringLiteral("OK"));

        Activate(&other); // and back with nothing changed: nothing to tell
        Now += std::chrono::seconds(1);
        QVERIFY(DeliverTick(form->HealthScanTimer));
        Activate(form.get());
        QCOMPARE(notice->shown, 1);

        Activate(&other);
        const THealthTime left = HealthRecord.LastReadAt;
        const auto tick = [&](uint flip) {
            Now += std::chrono::seconds(1);
            bus->At(Board)[4] = Baseline[4] ^ flip;
            return DeliverTick(form->HealthScanTimer);
        };
        QVERIFY(tick(0x100));
        QCOMPARE(Of(form->VerdictNotice)->text(QAccessible::Name),
                 QStringLiteral("Morvane: Mismatch!"));
        QCOMPARE(notice->shown, 2);
        QVERIFY(tick(0));
        QVERIFY(tick(0x100));
        QVERIFY(tick(0));
        QCOMPARE(notice->shown, 2); // the changes within five seconds wait
        Activate(form.get());
        const QString since = QLocale().toString(
            QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(left.time_since_epoch())
                    .count())
                .time(),
            QLocale::ShortFormat);
        QCOMPARE(Of(form->VerdictNotice)->text(QAccessible::Name),
                 QStringLiteral("Back To OK, 2 mismatched ticks since ") + since);
        QCOMPARE(notice->shown, 3);
        // That told the latest state: the next tick has nothing to add.
        QVERIFY(tick(0));
        QCOMPARE(notice->shown, 3);
    }

    void thePositionIsNamedByItsText() {
        RunIdle(*form);
        QCOMPARE(Of(form->BusLabel)->text(QAccessible::Name), QStringLiteral("Bus: 03"));
        QCOMPARE(Of(form->DeviceLabel)->text(QAccessible::Name), QStringLiteral("Device: 01"));
        QCOMPARE(Of(form->FunctionLabel)->text(QAccessible::Name), QStringLiteral("Function: 0"));
    }

    void hiddenButtonsOfferNothing() {
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        RunIdle(*form);
        for (QPushButton* button : {form->SaveButton, form->Button1}) {
            QAccessibleInterface* hidden = Of(button);
            QCOMPARE(hidden->text(QAccessible::Name), button->text());
            QAccessibleActionInterface* actions = hidden->actionInterface();
            QVERIFY(actions != nullptr);
            QCOMPARE(actions->actionNames(), QStringList());
            // Asked all the same, as a tool may: nothing is saved, nothing takes the focus.
            actions->doAction(QAccessibleActionInterface::pressAction());
            actions->doAction(QAccessibleActionInterface::setFocusAction());
            QVERIFY(!hidden->state().focusable);
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
            QVERIFY(!button->hasFocus());
        }
        QCOMPARE(QDir().entryList(QDir::Files), QStringList());
        QCOMPARE(form->StatusText(), QStringLiteral("Found device. Scanning health…"));
        QVERIFY(QDir::setCurrent(before));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
