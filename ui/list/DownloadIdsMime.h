// Download ids dragged from the list onto the category tree.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <cstdint>
#include <vector>

// Names the drag payload's type. The list model advertises and fills it, and the decoder refuses
// data without it.
inline const QString kDownloadIdsMime = QStringLiteral("application/x-zelvodm-download-ids");

// 32-bit little-endian ids, one after another.
inline QByteArray EncodeDownloadIds(const std::vector<uint32_t>& ids) {
  QByteArray b;
  b.reserve(static_cast<qsizetype>(ids.size() * 4));
  for (uint32_t id : ids) {
    // Shifting fixes the byte order whatever the machine: 0x01020304 becomes 04 03 02 01.
    for (int k = 0; k < 4; ++k) b.append(static_cast<char>((id >> (8 * k)) & 0xFF));
  }
  return b;
}

// Null or foreign data gives an empty list. Leftover bytes short of a full id are ignored, and
// zero is dropped because the model uses it for "no row".
inline std::vector<uint32_t> DecodeDownloadIds(const QMimeData* data) {
  std::vector<uint32_t> ids;
  if (data == nullptr || !data->hasFormat(kDownloadIdsMime)) return ids;
  const QByteArray b = data->data(kDownloadIdsMime);
  for (qsizetype i = 0; i + 4 <= b.size(); i += 4) {
    uint32_t id = 0;
    // The uint8_t cast must come first: where char is signed, byte 0xF0 would widen to 0xFFFFFFF0
    // and spoil the higher bytes.
    for (int k = 0; k < 4; ++k) id |= static_cast<uint32_t>(static_cast<uint8_t>(b[i + k])) << (8 * k);
    if (id != 0) ids.push_back(id);
  }
  return ids;
}
