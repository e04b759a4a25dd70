// SPDX-License-Identifier: MIT
// The reference for start-up time and memory: a Qt Widgets window with one label, the size of
// Morvane's window.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Minimal window"), &window));
    window.resize(512, 128);
    window.show();
    return app.exec();
}
