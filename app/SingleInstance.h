// One player per desktop login: the first player takes a name on the user's
// session bus and serves one method, Open(file); a player started after it
// hands its file to that one and ends. Without a session bus every player runs
// on its own. UI thread only (bus calls are dispatched by the event loop).
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace tvx::app {

class TSingleInstance : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.quellbrook.Tonvarix")

 public:
  static constexpr const char* kServiceName = "org.quellbrook.Tonvarix";
  static constexpr const char* kObjectPath = "/org/quellbrook/Tonvarix";

  // open: runs for each file handed over (absolute; empty when a player was
  // started with none), on the UI thread.
  explicit TSingleInstance(std::function<void(const QString& fileName)> open,
                           QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Takes the name: true when this player is now the one (or there is no bus
  // to share); false when another player holds it.
  bool Serve();
  // Hands fileName (made absolute here) to the player holding the name; true
  // when it took it.
  static bool HandOver(const QString& fileName);

 public slots:
  // The bus method.
  void Open(const QString& fileName);

 private:
  std::function<void(const QString&)> FOpen;
  bool FServing = false;
};

}  // namespace tvx::app
