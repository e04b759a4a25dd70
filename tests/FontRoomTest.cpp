// SPDX-License-Identifier: MIT
// The position, the title and the status bar read whole at the desktop's font. Run offscreen (the
// design's 12-pixel message font: every size stays as designed), and by e2e/large-font under a
// GNOME-like session whose interface font is 14 pt (FONT_ROOM_SESSION=large), where the labels
// must grow just enough. The Health tooltip's longest reports fit the screen at each font.
#include "ui/FontRoom.h"
#include "FakeBus.h"
#include "FormDriver.h"
#include "HealthTipDriver.h"
#include "SnapshotBuilder.h"
#include "TimerTicks.h"
#include "ToolTipReading.h"
#include "scan/PositionText.h"
#include "ui/HealthTip.h"
#include "ui/PositionRoomAhead.h"

#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

namespace {

bool LargeFontSession() {
    return qgetenv("FONT_ROOM_SESSION") == "large";
}

// `area` of a window in the pixels of a grab of it (twice as many each way at twice the scale).
QRect InPixels(const QImage& shot, const QRect& area) {
    const qreal ratio = shot.devicePixelRatio();
    return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect();
}

// The session's interface font in points (e2e/large-font).
int SessionPoints() {
    return qEnvironmentVariableIntValue("FONT_ROOM_POINTS");
}

// Whether the status bar, in a grab of the whole window, shows `text` to its end: its rightmost
// ink lies where the text's width ends (a text cut off by the bar ends sooner). `seen` tells
// where.
bool StatusTextShownWhole(TMainForm& form, const QString& text, QString& seen) {
    QCoreApplication::sendPostedEvents(); // the bar's layout places its size grip
    const QImage shot = form.grab().toImage();
    const QRect bar(form.MainStatus->mapTo(&form, QPoint(0, 0)), form.MainStatus->size());
    const QRect pixels = InPixels(shot, bar);
    int rightmost = -1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 128)
                rightmost = std::max(rightmost, x);
    rightmost = int(rightmost / shot.devicePixelRatio());
    // QStatusBar starts its message 6 pixels in; the last glyph's ink may end short of its
    // advance by its bearing, which grows with the font.
    const QFontMetrics metrics = form.MainStatus->fontMetrics();
    const int end = bar.left() + 6 + metrics.horizontalAdvance(text);
    seen = QStringLiteral("'%1' ends at %2, its ink at %3 (window %4 wide)")
               .arg(text)
               .arg(end)
               .arg(rightmost)
               .arg(form.width());
    return rightmost >= end - 2 - metrics.averageCharWidth() / 2 && rightmost <= end;
}

// Fails unless the status bar shows `text`, the program's status text, whole; or, where the
// window could not grow wider than the screen, cut off and whole in the bar's tooltip.
void ExpectStatusTextShown(TMainForm& form, const QString& text) {
    QCOMPARE(form.StatusText(), text);
    QString seen;
    if (StatusTextShownWhole(form, text, seen))
        return;
    QVERIFY2(form.width() == form.screen()->availableGeometry().width(),
             qPrintable(QStringLiteral("cut off below the screen's width: ") + seen));
    QCOMPARE(ToolTipReading(form.MainStatus->toolTip()), text);
}

// The window no narrower than designed nor wider than the screen, and each of the status bar's
// longest texts shown (ExpectStatusTextShown).
void ExpectStatusTextsShown(TMainForm& form) {
    const int screen = form.screen()->availableGeometry().width();
    QVERIFY2(
        form.width() >= 512 && form.width() <= screen,
        qPrintable(QStringLiteral("%1 wide on a screen %2 wide").arg(form.width()).arg(screen)));
    QCOMPARE(form.MainStatus->width(), form.width());
    for (const QString& text : LongestStatusTexts()) {
        form.SetStatusText(text);
        ExpectStatusTextShown(form, text);
        if (QTest::currentTestFailed())
            return;
    }
}

// Fails when `text` needs more room than `label` has, measured as the label lays it out.
void ExpectFits(QLabel* label, const QString& text) {
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(room, int(label->alignment()), text);
    QVERIFY2(room.contains(needed), qPrintable(QStringLiteral("'%1' needs %2×%3, has %4×%5")
                                                   .arg(text)
                                                   .arg(needed.width())
                                                   .arg(needed.height())
                                                   .arg(room.width())
                                                   .arg(room.height())));
}

// Fails when the label, in a grab of the whole window, shows text ink in its outermost columns
// or rows: a centred text cut off by the label's edges runs into them.
void ExpectNoInkAtEdges(TMainForm& form, QLabel* label) {
    const QImage shot = form.grab().toImage();
    const QRect area = InPixels(shot, QRect(label->mapTo(&form, QPoint(0, 0)), label->size()));
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool edge =
                x == area.left() || x == area.right() || y == area.top() || y == area.bottom();
            ink += edge && qGray(shot.pixel(x, y)) < 128;
        }
    }
    QVERIFY2(
        ink == 0,
        qPrintable(
            QStringLiteral("'%1' shows %2 ink pixels at its edges").arg(label->text()).arg(ink)));
}

// Every text each position label can show (0: bus, 1: device, 2: function), written out here
// rather than taken from the code whose room it checks.
QStringList ShownTexts(int which) {
    QStringList texts;
    if (which == 0)
        for (int bus = 0; bus < 256; ++bus)
            texts << QString::asprintf("Bus: %02X", bus);
    if (which == 1) {
        texts << QStringLiteral("Device: ???");
        for (int device = 0; device < 32; ++device)
            texts << QString::asprintf("Device: %02X", device);
    }
    if (which == 2)
        for (int function = 0; function < 8; ++function)
            texts << QString::asprintf("Function: %X", function);
    return texts;
}

} // namespace

class FontRoomTest : public QObject {
    Q_OBJECT
  private slots:
    void sizesFollowTheFont() {
        auto form = NewForm();
        const QList<QLabel*> labels{form->BusLabel, form->DeviceLabel, form->FunctionLabel};
        if (!LargeFontSession()) {
            for (QLabel* label : labels)
                QCOMPARE(label->size(), QSize(80, 16));
            QCOMPARE(form->BDFPanel->geometry(), QRect(432, 33, 80, 76));
            QCOMPARE(form->TitleLabel->height(), 33);
            QCOMPARE(form->MainStatus->height(), 19);
            return;
        }
        // The session's font reached the window: 14 pt is 19 pixels at 96 ppi.
        QVERIFY2(form->BusLabel->font().pixelSize() >= SessionPoints() * 96 / 72,
                 qPrintable(QString::number(form->BusLabel->font().pixelSize())));
        for (QLabel* label : labels)
            QCOMPARE(label->size(), form->BusLabel->size());
        if (SessionPoints() >= 14)
            QVERIFY(form->BusLabel->width() > 80);
        QCOMPARE(form->BDFPanel->width(), form->BusLabel->width());
        // Just enough: one pixel less would cut the widest text.
        const QSize room =
            RoomForTexts(form->BusLabel->font(), ShownTexts(0) + ShownTexts(1) + ShownTexts(2),
                         PositionLabelSize);
        QCOMPARE(form->BusLabel->size(), room);
        // The window's smallest size makes room for the wider panel.
        QVERIFY(form->minimumWidth() >= form->HealthGroup->width() + form->BDFPanel->width());
    }

    void everyPositionTextFits_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("bus") << 0 << ShownTexts(0);
        QTest::newRow("device") << 1 << ShownTexts(1);
        QTest::newRow("function") << 2 << ShownTexts(2);
    }
    void everyPositionTextFits() {
        QFETCH(int, which);
        QFETCH(QStringList, texts);
        auto form = NewForm();
        QLabel* label =
            QList<QLabel*>{form->BusLabel, form->DeviceLabel, form->FunctionLabel}[which];
        for (const QString& text : texts) {
            label->setText(text);
            ExpectFits(label, text);
            ExpectNoInkAtEdges(*form, label);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // At every size of the desktop's font the labels make room for the widest text any of them
    // shows; at some sizes that is "Device: ???" (DejaVu Sans 19 px: 108 pixels, against 106 for
    // the widest device number).
    void everyTextFitsAtEveryFontSize() {
        auto form = NewForm();
        const QList<QLabel*> labels{form->BusLabel, form->DeviceLabel, form->FunctionLabel};
        for (int pixels = 12; pixels <= 32; ++pixels) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(pixels);
            for (QLabel* label : labels)
                label->setFont(font);
            MakeRoomForFont(*form);
            for (int which = 0; which < 3; ++which)
                for (const QString& text : ShownTexts(which)) {
                    ExpectFits(labels[which], text);
                    if (QTest::currentTestFailed()) {
                        qInfo("at %d px", pixels);
                        return;
                    }
                }
        }
    }

    // A board at device 1Fh: the scan ends with the labels on its position, shown whole.
    void theScanShowsTheWholePosition() {
        FakeBus& bus = FakeBus::Install();
        bus.Place(ConfigAddressOf(0x1F, 0x1F), TargetId);
        auto form = NewForm();
        RunIdle(*form);
        QCOMPARE(PositionLabels(*form), QStringLiteral("Bus: 1F|Device: 1F|Function: 0"));
        for (QLabel* label : {form->BusLabel, form->DeviceLabel, form->FunctionLabel}) {
            ExpectFits(label, label->text());
            ExpectNoInkAtEdges(*form, label);
        }
        // The title and the status bar are as tall as their fonts.
        QVERIFY(form->TitleLabel->fontMetrics().height() <= form->TitleLabel->height());
        QVERIFY(form->MainStatus->fontMetrics().height() <= form->MainStatus->height());
    }

    // The program measures the labels' room on another thread while it makes the window, for the
    // font it expects the labels to get: that must be their font, or the measurement is wasted.
    void theRoomIsMeasuredAheadForTheLabelsFont() {
        auto inPlace = NewForm();
        const QSize label = inPlace->BusLabel->size();
        const QSize minimum = inPlace->minimumSize();
        inPlace.reset();

        const TPositionRoomAhead ahead(ControlFont());
        auto form = NewForm();
        QCOMPARE(form->BusLabel->font(), ControlFont());
        // The window took the measurement (there is none left to take) and sized as in place.
        QVERIFY(!TPositionRoomAhead::Take(ControlFont()));
        for (QLabel* position : {form->BusLabel, form->DeviceLabel, form->FunctionLabel})
            QCOMPARE(position->size(), label);
        QCOMPARE(form->BDFPanel->width(), label.width());
        QCOMPARE(form->minimumSize(), minimum);
    }

    // Measured on another thread, the room is what the window's own thread measures.
    void theRoomAheadIsTheRoomInPlace_data() {
        QTest::addColumn<int>("pixels");
        QTest::newRow("12 px, as designed") << 12;
        QTest::newRow("19 px") << 19;
        QTest::newRow("30 px") << 30;
    }
    void theRoomAheadIsTheRoomInPlace() {
        QFETCH(int, pixels);
        QFont font = ControlFont();
        font.setPixelSize(pixels);
        const TPositionRoomAhead ahead(font);
        QFont other = font;
        other.setPixelSize(pixels + 1);
        QVERIFY(!TPositionRoomAhead::Take(other)); // measured for another font: not taken
        const std::optional<QSize> room = TPositionRoomAhead::Take(font);
        QVERIFY(room.has_value());
        QCOMPARE(*room, RoomForTexts(font, PositionTextsAhead(), PositionLabelSize));
        QVERIFY(pixels == 12 || *room != PositionLabelSize); // a larger font needs more room
    }

    // A window whose labels get another font than the one measured ahead measures in place.
    void aRoomAheadForAnotherFontIsLeft() {
        QFont other = ControlFont();
        other.setPixelSize(30);
        const TPositionRoomAhead ahead(other);
        auto form = NewForm();
        QCOMPARE(form->BusLabel->size(), PositionRoom(form->BusLabel->font()));
        const std::optional<QSize> left = TPositionRoomAhead::Take(other);
        QVERIFY(left.has_value());
        QCOMPARE(*left, RoomForTexts(other, PositionTextsAhead(), PositionLabelSize));
    }

    // Measured in two shares, the labels' room still covers every text each label can show.
    void theTwoSharesAreEveryPositionText() {
        QStringList shares = PositionTextsAhead() + PositionTextsInPlace();
        QStringList every = EveryBusText() + EveryDeviceText() + EveryFunctionText();
        shares.sort();
        every.sort();
        QCOMPARE(shares, every);
    }

    // The window is as wide as the status bar's longest texts need, and no narrower than the
    // design or wider than the screen: each of those texts, and every text a scan of an example
    // bus shows, is drawn whole, unless the window has the screen's width, when the bar's tooltip
    // shows it. Judged from the grab, not from the room the window reckons the bar needs.
    void theStatusBarHoldsItsLongestTexts() {
        auto form = NewForm();
        ExpectStatusTextsShown(*form);
        if (!LargeFontSession())
            QCOMPARE(form->size(), QSize(512, 128));
        form.reset();
        for (const char* bus : {"no-bus", "no-board", "scan-fault", "quarnel-alone"}) {
            form = NewFormOnBusFile(QStringLiteral(MORVANE_SOURCE_DIR "/buses/") +
                                    QLatin1String(bus) + QStringLiteral(".lspci"));
            QString seen;
            for (int step = 0; step < 100000 && form->Application->Installed(); ++step) {
                form->Application->RunOnce();
                if (form->StatusText() != seen) {
                    seen = form->StatusText();
                    ExpectStatusTextShown(*form, seen);
                    if (QTest::currentTestFailed())
                        return;
                }
            }
            form.reset();
            qunsetenv("VELDRO32_SIM");
            veldro32::testing::InstallBackend(nullptr);
        }
    }

    // The same at status bar fonts up to one that no screen here holds the longest texts in.
    void theStatusBarFitsAtEveryFontSize_data() {
        QTest::addColumn<int>("pixels");
        for (const int pixels : {12, 16, 19, 24, 30, 37, 48, 64})
            QTest::addRow("%d px", pixels) << pixels;
    }
    void theStatusBarFitsAtEveryFontSize() {
        QFETCH(int, pixels);
        auto form = NewForm();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        form->MainStatus->setFont(font);
        MakeRoomForFont(*form);
        ExpectStatusTextsShown(*form);
    }

    // The longest reports: every register of a full capability list decoded, on a board whose
    // every dword differs, and on one that stopped answering. The tooltip stays on the screen,
    // beside the pointer, its rows wrapped to the screen's width.
    void theHealthTooltipFitsTheScreen_data() {
        QTest::addColumn<bool>("answering");
        QTest::newRow("every dword differs") << true;
        QTest::newRow("not responding") << false;
    }
    void theHealthTooltipFitsTheScreen() {
        QFETCH(bool, answering);
        SnapshotBuilder board;
        board.Quarnel(0x40)
            .Word(0x04, 0x0407)
            .Dword(0x10, 0xFEBF0000u)
            .Capability(0x40, 0x01, 0x50)
            .Word(0x42, 0x0003)
            .Capability(0x50, 0x05, 0x70)
            .Word(0x52, 0x0180)
            .Capability(0x70, 0x10, 0xB0)
            .Word(0x72, 0x0142) // a root port with a slot: every register of the capability
            .Dword(0x7C, 0x00000083u)
            .Word(0x82, 0x1083)
            .Capability(0xB0, 0x11, 0x00)
            .Word(0xB2, 0x8007);
        FakeBus& bus = FakeBus::Install();
        const TConfigAddress address = ConfigAddressOf(0, 3);
        bus.Place(address, board.Snapshot);
        auto form = NewForm();
        RunIdle(*form);
        QCOMPARE(ScanAddress, address);
        TConfigSnapshot changed;
        changed.fill(~0u);
        if (answering) {
            for (unsigned i = 0; i < changed.size(); ++i)
                changed[i] = ~board.Snapshot[i];
            changed[0] = board.Snapshot[0] ^ 1u;
        }
        bus.Place(address, changed);
        QVERIFY(DeliverTick(form->HealthScanTimer));
        QCOMPARE(form->HealthLabel->text(), QStringLiteral("Mismatch!"));
        const QString shown = HoverHealthLabel(*form);
        QVERIFY(!shown.isEmpty());
        QWidget* tip = ShownTipLabel();
        QVERIFY(tip);
        const QRect screen = form->screen()->availableGeometry();
        QVERIFY2(screen.contains(tip->geometry()),
                 qPrintable(QStringLiteral("%1×%2 at %3,%4 on %5×%6 (%7 pt)")
                                .arg(tip->width())
                                .arg(tip->height())
                                .arg(tip->x())
                                .arg(tip->y())
                                .arg(screen.width())
                                .arg(screen.height())
                                .arg(tip->font().pointSize())));
        const QPoint pointer = form->HealthLabel->mapToGlobal(form->HealthLabel->rect().center());
        QVERIFY(!tip->geometry().contains(pointer)); // it would close at once
        QVERIFY(CurrentHealthReport().contains(
            QStringLiteral("Link Status: Current Link Speed 8 GT/s → unknown speed")));
        QToolTip::hideText();
        form.reset();
    }

    void cleanup() { veldro32::testing::InstallBackend(nullptr); }
};

QTEST_MAIN(FontRoomTest)
#include "FontRoomTest.moc"
