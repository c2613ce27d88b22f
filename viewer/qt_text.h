#pragma once

// Conversions between the core's texts and Qt's: file paths in the local 8-bit encoding the
// file system uses, and the channel table's and the records' Latin-1 texts.

#include <string>
#include <string_view>

#include <QFile>
#include <QString>

namespace kelvaron {

inline QString FromPath(const std::string& path) {
  return QFile::decodeName(path.c_str());
}

inline std::string ToPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

inline QString FromText(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvaron
