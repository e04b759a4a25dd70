// SPDX-License-Identifier: MIT
// The window's frame: its icon, and its smallest size, at which no control overlaps another and
// no label's text is cut off, in each state the window shows.
#include "FakeBus.h"
#include "FormDriver.h"

#include <QGroupBox>
#include <QStatusBar>
#include <QTest>

#include <functional>

namespace {

constexpr TConfigAddress Board = 0x0308; // bus 3, device 1

// The visible child widgets of `parent` that take room, each in its parent's coordinates (the
// verdict notice for screen readers has no size).
QList<QWidget*> VisibleChildren(QWidget* parent) {
    QList<QWidget*> shown;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->geometry().isEmpty())
            shown.append(child);
    }
    return shown;
}

// Fails when two visible children of `parent` overlap or one sticks out of `area`.
void ExpectApart(QWidget* parent, const QRect& area) {
    const QList<QWidget*> children = VisibleChildren(parent);
    for (qsizetype i = 0; i < children.size(); ++i) {
        const QRect a = children[i]->geometry();
        QVERIFY2(area.contains(a), qPrintable(children[i]->metaObject()->className() +
                                              QStringLiteral(" sticks out of its parent")));
        for (qsizetype j = i + 1; j < children.size(); ++j)
            QVERIFY2(!a.intersects(children[j]->geometry()),
                     qPrintable(QStringLiteral("%1 overlaps %2")
                                    .arg(children[i]->metaObject()->className(),
                                         children[j]->metaObject()->className())));
    }
}

// Fails when the label's text needs more room than the label has.
void ExpectTextFits(QLabel* label) {
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
    QVERIFY2(room.contains(needed), qPrintable(QStringLiteral("'%1' needs %2×%3, has %4×%5")
                                                   .arg(label->text())
                                                   .arg(needed.width())
                                                   .arg(needed.height())
                                                   .arg(room.width())
                                                   .arg(room.height())));
}

void ExpectTitleFits(QGroupBox* group) {
    QVERIFY2(group->fontMetrics().horizontalAdvance(group->title()) < group->contentsRect().width(),
             qPrintable(group->title()));
}

} // namespace

class WindowFrameTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> form;
    FakeBus* bus = nullptr;

    // Everything the window shows at its smallest size, in the state it is in now.
    void ExpectTidyAtSmallestSize() {
        form->resize(form->minimumSize());
        QCoreApplication::processEvents();
        QCOMPARE(form->size(), form->minimumSize());
        ExpectApart(form.get(), form->rect());
        ExpectApart(form->BDFPanel, form->BDFPanel->rect());
        for (QLabel* label :
             {form->TitleLabel, form->BusLabel, form->DeviceLabel, form->FunctionLabel})
            ExpectTextFits(label);
        if (form->HealthGroup->isVisible()) {
            ExpectApart(form->HealthGroup, form->HealthGroup->contentsRect());
            ExpectTextFits(form->HealthLabel);
            ExpectTitleFits(form->HealthGroup);
        }
    }

  private slots:
    void init() { bus = &FakeBus::Install(); }
    void cleanup() {
        form.reset();
        veldro32::testing::InstallBackend(nullptr);
    }

    void iconIsTheMenuEntrysPicture() {
        form = NewForm();
        const QIcon icon = form->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage picture = icon.pixmap(128, 128).toImage();
        QCOMPARE(picture.size(), QSize(128, 128));
        // The board's green, the healthy mark's green and the transparent corner of the picture.
        QCOMPARE(picture.pixelColor(70, 50), QColor(0x2f, 0x8a, 0x57));
        QCOMPARE(picture.pixelColor(88, 24), QColor(0x43, 0xb0, 0x5c));
        QCOMPARE(picture.pixelColor(126, 126).alpha(), 0);
        // Drawn at a taskbar's size too, not only scaled down from the largest.
        QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
        const QImage small = icon.pixmap(16, 16).toImage();
        QCOMPARE(small.pixelColor(small.width() - 1, small.height() - 1).alpha(), 0);
        int opaque = 0;
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x)
                opaque += small.pixelColor(x, y).alpha() == 255;
        QVERIFY2(opaque > 64, qPrintable(QString::number(opaque)));
    }

    void refusesToBeSmaller() {
        form = NewForm();
        const QSize smallest = form->minimumSize();
        QVERIFY(smallest.width() > 0 && smallest.height() > 0);
        // The designed size is allowed.
        QVERIFY(smallest.width() <= 512 && smallest.height() <= 128);
        for (const QSize request :
             {QSize(150, 60), smallest - QSize(1, 1), QSize(1, 1), QSize(smallest.width() - 1, 400),
              QSize(400, smallest.height() - 1)}) {
            form->resize(request);
            QCoreApplication::processEvents();
            QCOMPARE(form->size(), request.expandedTo(smallest));
        }
    }

    void tidyAtSmallestSizeInEveryState_data() {
        QTest::addColumn<std::function<void(TMainForm&, FakeBus&)>>("reach");
        QTest::newRow("scanning buses") << std::function([](TMainForm& form, FakeBus&) {
            for (int step = 0; step < 40; ++step)
                form.Application->RunOnce();
        });
        QTest::newRow("no board") << std::function([](TMainForm& form, FakeBus& bus) {
            bus.Place(0x0FF8, 0x12345678u); // bus 0F, device 1F
            RunIdle(form);
        });
        QTest::newRow("OK") << std::function([](TMainForm& form, FakeBus& bus) {
            bus.Place(Board, TargetId);
            RunIdle(form);
        });
        QTest::newRow("Mismatch!") << std::function([](TMainForm& form, FakeBus& bus) {
            bus.Place(Board, TargetId);
            RunIdle(form);
            bus.At(Board)[4] ^= 1;
            form.HealthScanTimerTimer();
        });
        QTest::newRow("Back To OK") << std::function([](TMainForm& form, FakeBus& bus) {
            bus.Place(Board, TargetId);
            RunIdle(form);
            bus.At(Board)[4] ^= 1;
            form.HealthScanTimerTimer();
            bus.At(Board)[4] ^= 1;
            form.HealthScanTimerTimer();
        });
    }

    void tidyAtSmallestSizeInEveryState() {
        QFETCH(std::function<void(TMainForm&, FakeBus&)>, reach);
        form = NewForm();
        reach(*form, *bus);
        ExpectTidyAtSmallestSize();
    }
};

QTEST_MAIN(WindowFrameTest)
#include "WindowFrameTest.moc"
