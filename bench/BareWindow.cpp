// The reference for the start-up benchmark: a bare Qt Widgets window that only shows itself,
// as large and as coloured as Orbelune's and centred the same way. With --one-line it also
// shows one line of text in the window's bold face: what the first text alone costs (the font
// database, the face loaded, its glyphs drawn), which any window that writes anything pays.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(254, 208, 101));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setFixedSize(640, 480);
    if (argc > 1 && std::strcmp(argv[1], "--one-line") == 0) {
        auto* line = new QLabel(QStringLiteral("Tons MAJEURS vers le degré N°"), &window);
        QFont face(QStringLiteral("DejaVu Sans"));
        face.setPixelSize(11);
        face.setBold(true);
        line->setFont(face);
        line->move(91, 107);
        line->adjustSize();
    }
    const QRect screen = window.screen()->geometry();
    window.move(screen.x() + (screen.width() - 640) / 2, screen.y() + (screen.height() - 480) / 2);
    window.show();
    return QApplication::exec();
}
