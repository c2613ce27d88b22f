// kelvaron-render-icon: renders the program's SVG icon into the PNG sizes of the hicolor icon
// theme, OUTDIR/NxN/apps/NAME.png, so that no generated picture is kept in the sources.
//   kelvaron-render-icon ICON.svg OUTDIR NAME SIZE...

#include <charconv>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

namespace {

// Paints the whole SVG onto a transparent square canvas, then creates the size folder and writes
// the PNG. It returns false if either step fails.
bool RenderPng(QSvgRenderer& svg, int size, const QString& path) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so it ends, finishing its drawing, before the image is
    // saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
  }
  return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG");
}

}  // namespace

int main(int argc, char* argv[]) {
  // argv[0] is the program, so five entries means the icon, folder, name and at least one size.
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 5) {
    std::fputs("Usage: kelvaron-render-icon ICON.svg OUTDIR NAME SIZE...\n", stderr);
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(args[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "kelvaron-render-icon: cannot read %s\n", args[1]);
    return 1;
  }
  const QString outDir = QString::fromLocal8Bit(args[2]);
  const QString name = QString::fromLocal8Bit(args[3]);
  // Each size must be a whole decimal from 1 to 1024. For example, "48" writes
  // OUTDIR/48x48/apps/NAME.png, while "48px" or "0" stops the run with exit code 2. PNGs already
  // written are kept.
  for (const char* arg : args.subspan(4)) {
    const std::string_view text(arg);
    int size = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), size);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || size < 1 || size > 1024) {
      std::fprintf(stderr, "kelvaron-render-icon: bad size '%s'\n", arg);
      return 2;
    }
    const QString dims = QString::number(size) + u'x' + QString::number(size);
    const QString path =
        outDir + u'/' + dims + QStringLiteral("/apps/") + name + QStringLiteral(".png");
    if (!RenderPng(svg, size, path)) {
      std::fprintf(stderr, "kelvaron-render-icon: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
