// SPDX-License-Identifier: MIT
// What assistive technology is given, read in process from the window's accessible interfaces:
// the frame, the verdict's name and description, the notice shown once for each new verdict,
// the position, and hidden buttons with nothing to press or focus.
#include "ui/Accessibility.h"
#include "FakeBus.h"
#include "FormDriver.h"
#include "ui/HealthTip.h"

#include <QAccessible>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr TConfigAddress Board = 0x0308; // bus 3, device 1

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

  private slots:
    void init() {
        bus = &FakeBus::Install();
        bus->Place(Board, TargetId);
        form = NewForm();
    }
    void cleanup() {
        form.reset();
        veldro32::testing::InstallBackend(nullptr);
    }

    void theWindowIsAFrameNamedByItsCaption() {
        QCOMPARE(Of(form.get())->role(), QAccessible::Window);
        QCOMPARE(Of(form.get())->text(QAccessible::Name), QStringLiteral("Morvane"));
    }

    void eachNewVerdictIsNamedDescribedAndAnnouncedOnce() {
        const TShowCounter* notice = new TShowCounter(form->VerdictNotice);
        RunIdle(*form);
        QAccessibleInterface* verdict = Of(form->HealthLabel);
        const struct {
            uint flip; // the bits of dword 4 that differ at this tick
            QString name;
            int shown; // the notice's shows so far
        } ticks[] = {
            {0, QStringLiteral("OK"), 1}, // the hand-over's tick
            {0, QStringLiteral("OK"), 1},
            {0x00010000u, QStringLiteral("Mismatch!"), 2},
            {0x00010000u, QStringLiteral("Mismatch!"), 2},
            {0, QStringLiteral("Back To OK"), 3},
            {0, QStringLiteral("Back To OK"), 3},
        };
        for (size_t i = 0; i < std::size(ticks); ++i) {
            if (i > 0) {
                bus->At(Board)[4] = Baseline[4] ^ ticks[i].flip;
                form->HealthScanTimerTimer();
            }
            QCOMPARE(verdict->text(QAccessible::Name), ticks[i].name);
            QCOMPARE(verdict->text(QAccessible::Description), CurrentHealthReport());
            QCOMPARE(notice->shown, ticks[i].shown);
            QCOMPARE(Of(form->VerdictNotice)->role(), QAccessible::Notification);
            QCOMPARE(Of(form->VerdictNotice)->text(QAccessible::Name), ticks[i].name);
            QVERIFY(form->VerdictNotice->isVisible());
            QVERIFY(form->VerdictNotice->size().isEmpty());
        }
        QVERIFY(verdict->text(QAccessible::Description).startsWith(QStringLiteral("Back To OK")));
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
