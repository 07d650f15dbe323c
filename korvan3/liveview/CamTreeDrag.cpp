// The camera tree's drag payload; see CamTreeDrag.h.
#include "korvan3/liveview/CamTreeDrag.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace k3 {
namespace {
// Written first in every payload; decoding refuses any other value, so a payload of another layout
// is rejected rather than misread.
constexpr quint8 kPayloadVersion = 1;
} // namespace

QByteArray encodeCamTreeDragItem(const TCamTreeDragItem& item)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // Field order is version, kind byte (1 camera, 0 source), server name, camera name; the
    // decoder reads the same order with the same stream version.
    out << kPayloadVersion << static_cast<quint8>(item.isCamera ? 1 : 0) << item.serverName << item.camName;
    return bytes;
}

std::optional<TCamTreeDragItem> decodeCamTreeDragItem(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0, kind = 0;
    TCamTreeDragItem item;
    in >> version >> kind >> item.serverName >> item.camName;
    // A short or corrupt buffer leaves the stream status not Ok, and a kind above 1 is refused.
    if (in.status() != QDataStream::Ok || version != kPayloadVersion || kind > 1) return std::nullopt;
    item.isCamera = kind == 1;
    // A camera must carry a camera name and a source must carry none, and both need a server name;
    // for example kind 1 with an empty camName yields nothing.
    if (item.serverName.isEmpty() || item.isCamera == item.camName.isEmpty()) return std::nullopt;
    return item;
}

QMimeData* makeCamTreeMimeData(const TCamTreeDragItem& item)
{
    auto* mime = new QMimeData;   // handed to the caller (a QDrag takes it)
    mime->setData(QString::fromLatin1(kCamTreeMimeType), encodeCamTreeDragItem(item));
    return mime;
}

std::optional<TCamTreeDragItem> camTreeDragItemOf(const QMimeData* mime)
{
    const QString type = QString::fromLatin1(kCamTreeMimeType);
    if (!mime || !mime->hasFormat(type)) return std::nullopt;
    return decodeCamTreeDragItem(mime->data(type));
}

} // namespace k3
