// SPDX-License-Identifier: MIT
#include "Accessibility.h"

#include "AccessibilityTesting.h"
#include "HealthTip.h"
#include "MainUnit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPushButton>

TAnnouncementTime (*VerdictNoticeNow)() = TAnnouncementClock::now;

namespace {

enum class TAccessibleKind { Window, Verdict, Position, HiddenButton, Notice };

// The objects that get an interface of their own, by what they are. An entry leaves with its
// object.
QHash<const QObject*, TAccessibleKind>& Kinds() {
    static QHash<const QObject*, TAccessibleKind> kinds;
    return kinds;
}

void Register(QWidget* widget, TAccessibleKind kind) {
    Kinds().insert(widget, kind);
    QObject::connect(widget, &QObject::destroyed, [widget] { Kinds().remove(widget); });
    // With assistive technology running, setting a control's text already made its interface;
    // dropped, it is made again by the factory when next asked for.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
}

// A label or a button named by the text it shows, its line breaks read as spaces.
class TShownTextAccessible : public QAccessibleWidget {
  public:
    TShownTextAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return SpokenText(widget()->property("text").toString());
        return QAccessibleWidget::text(t);
    }
};

// The Health label: the verdict, and the report its tooltip shows as its description.
class TVerdictAccessible : public TShownTextAccessible {
  public:
    explicit TVerdictAccessible(QLabel* label)
        : TShownTextAccessible(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Description ? CurrentHealthReport()
                                             : TShownTextAccessible::text(t);
    }
};

// A button the design keeps hidden for the whole run: named, but with nothing to press or focus.
class THiddenButtonAccessible : public TShownTextAccessible {
  public:
    explicit THiddenButtonAccessible(QPushButton* button)
        : TShownTextAccessible(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = false;
        state.focused = false;
        return state;
    }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override {}
};

// A position label is named by its text (TShownTextAccessible). Discovery changes the labels
// hundreds of times a second, and a label without an accessible name of its own tells the
// accessibility bus of each change; given one, it is silent, and this tells of its new text once
// it is painted: at most once a frame.
class TPaintedName : public QObject {
  public:
    explicit TPaintedName(QLabel* label) : QObject(label), label(label) {
        label->setAccessibleName(QStringLiteral("position")); // never shown: see above
        label->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && label->text() != told) {
            told = label->text();
            QAccessibleEvent changed(label, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
        return false;
    }

  private:
    QLabel* label;
    QString told;
};

QAccessibleInterface* MorvaneInterface(const QString&, QObject* object) {
    const auto found = Kinds().constFind(object);
    if (found == Kinds().constEnd())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    switch (*found) {
    case TAccessibleKind::Window:
        return new QAccessibleWidget(widget, QAccessible::Window); // named by its caption
    case TAccessibleKind::Verdict:
        return new TVerdictAccessible(static_cast<QLabel*>(widget));
    case TAccessibleKind::Position:
        return new TShownTextAccessible(widget, QAccessible::StaticText);
    case TAccessibleKind::HiddenButton:
        return new THiddenButtonAccessible(static_cast<QPushButton*>(widget));
    case TAccessibleKind::Notice:
        return new QAccessibleWidget(widget, QAccessible::Notification);
    }
    return nullptr;
}

} // namespace

TSpokenNotice::TSpokenNotice(QWidget* parent) : QWidget(parent) {
    setGeometry(0, 0, 0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TSpokenNotice::Say(const QString& text) {
    // Named first, then shown again.
    hide();
    setAccessibleName(text);
    if (!text.isEmpty())
        show();
}

TVerdictNotice::TVerdictNotice(QWidget* parent) : TSpokenNotice(parent) {
    parent->window()->installEventFilter(this);
}

void TVerdictNotice::Announce(const QString& verdict) {
    const QString said = announcements.Verdict(SpokenText(verdict), VerdictNoticeNow(),
                                               window()->isActiveWindow(), window()->windowTitle());
    if (!said.isEmpty())
        Say(said);
}

bool TVerdictNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::ActivationChange) {
        if (!window()->isActiveWindow()) {
            announcements.Left(HealthRecord.MismatchTicks, HealthRecord.LastReadAt);
        } else if (const QString news = announcements.Returned(
                       VerdictNoticeNow(), HealthRecord.MismatchTicks, QLocale());
                   !news.isEmpty()) {
            Say(news);
        }
    }
    return false;
}

QString SpokenText(const QString& shown) {
    return shown.simplified();
}

void InstallAccessibility(TMainForm& form) {
    QAccessible::installFactory(MorvaneInterface); // once: Qt ignores it when installed already
    Register(&form, TAccessibleKind::Window);
    form.setAccessibleDescription(ReportKeysText());
    Register(form.HealthLabel, TAccessibleKind::Verdict);
    Register(form.VerdictNotice, TAccessibleKind::Notice);
    Register(form.ReportNotice, TAccessibleKind::Notice);
    for (QLabel* position : {form.BusLabel, form.DeviceLabel, form.FunctionLabel}) {
        new TPaintedName(position);
        Register(position, TAccessibleKind::Position);
    }
    for (QPushButton* hidden : {form.SaveButton, form.Button1}) {
        hidden->setFocusPolicy(Qt::NoFocus);
        Register(hidden, TAccessibleKind::HiddenButton);
    }
}
