// SPDX-License-Identifier: MIT
#include "DefaultErrorHandler.h"
#include "ErrorBoxTesting.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace {

// The last box opened. A box the user has closed is hidden at once but deleted only later, so
// whether a box is open is whether it is shown.
QPointer<QMessageBox> LastBox;
int BoxesOpened = 0;
bool BoxPending = false;

bool BoxOpen() {
    return LastBox && LastBox->isVisible();
}

void OpenBox(const QString& message) {
    BoxPending = false;
    if (BoxOpen())
        return;
    // No parent: the box belongs to the application, and application modality disables every
    // other window while it is open without running a nested event loop.
    auto* box = new QMessageBox(QMessageBox::Critical,
                                ErrorBoxTitle(QCoreApplication::applicationFilePath()),
                                ErrorBoxText(message), QMessageBox::Ok);
    // The message may carry outside text (a file name, a line of a bus file): never markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    LastBox = box;
    ++BoxesOpened;
    box->show();
}

} // namespace

QString ErrorBoxTitle(const QString& programPath) {
    const QString fileName = QFileInfo(programPath).fileName();
    const QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    return stem.left(1) + stem.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message) {
    if (BoxOpen() || BoxPending)
        return;
    BoxPending = true;
    QMetaObject::invokeMethod(
        qApp, [message] { OpenBox(message); }, Qt::QueuedConnection);
}

void HandleException(const std::exception& E) {
    ShowErrorBox(QString::fromUtf8(E.what()));
}

void HandleUnknownException() {
    ShowErrorBox(QStringLiteral("An unknown exception was raised"));
}

QMessageBox* OpenErrorBox() {
    return BoxOpen() ? LastBox.data() : nullptr;
}

int ErrorBoxesOpened() {
    return BoxesOpened;
}
