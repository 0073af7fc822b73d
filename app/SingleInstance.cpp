#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QTimer>

namespace tvx::app {

namespace {

// The running player answers at once: it only queues the open.
constexpr int kHandOverTimeoutMs = 10000;

}  // namespace

TSingleInstance::TSingleInstance(std::function<void(const QString&)> open, QObject* parent)
    : QObject(parent), FOpen(std::move(open)) {}

TSingleInstance::~TSingleInstance() {
  if (!FServing) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(QString::fromLatin1(kServiceName));
  bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool TSingleInstance::Serve() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return true;
  // The object first: a player that finds the name taken calls it at once.
  if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAllSlots))
    return true;
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus.interface()->registerService(QString::fromLatin1(kServiceName),
                                       QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    FServing = true;
    return true;
  }
  bus.unregisterObject(QString::fromLatin1(kObjectPath));
  // A bus that refuses for another reason than an owner leaves this one on its own.
  return !bus.interface()->isServiceRegistered(QString::fromLatin1(kServiceName)).value();
}

bool TSingleInstance::HandOver(const QString& fileName) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
      QString::fromLatin1(kServiceName), QStringLiteral("Open"));
  // The other player has a working folder of its own.
  call << (fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath());
  const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void TSingleInstance::Open(const QString& fileName) {
  // Answered before the file is opened: a box that opening shows must not keep
  // the other player waiting for its reply.
  QTimer::singleShot(0, this, [this, fileName] {
    if (FOpen) FOpen(fileName);
  });
}

}  // namespace tvx::app
