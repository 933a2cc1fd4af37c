// The reference for the start-up benchmark: a bare Qt Widgets window that only shows itself,
// as large and as coloured as Orbelune's and centred the same way.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(254, 208, 101));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setFixedSize(640, 480);
    const QRect screen = window.screen()->geometry();
    window.move(screen.x() + (screen.width() - 640) / 2, screen.y() + (screen.height() - 480) / 2);
    window.show();
    return QApplication::exec();
}
