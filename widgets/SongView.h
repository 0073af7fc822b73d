// The whole song drawn as a waveform with a time ruler: the position heard as
// a line, the played part shaded, the section as a band, markers as labelled
// flags and an optional lane of labelled spans under the waveform. It zooms
// and scrolls on the wheel and turns clicks and drags into requests (seek,
// section, marker edits) that its owner carries out. UI thread only; the
// overview it reads is filled by a worker (input/WaveOverview.h).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace tvx {

class TWaveOverview;

class TSongView : public QWidget {
 public:
  explicit TSongView(QWidget* parent = nullptr);

  // Flags and the lane's spans, in ms of the file.
  // A marker's flag (endMs at or before ms), or a named section's, its
  // stretch drawn beside the label.
  struct TFlag {
    double ms = 0;
    QString name;
    double endMs = -1;
    bool operator==(const TFlag&) const = default;
  };
  struct TSpan {
    double fromMs = 0;
    double toMs = 0;
    QString label;
    QColor color;
  };

  // The song: its overview (null: none yet) and its length. A new length
  // shows the whole song.
  void SetSong(const TWaveOverview* overview, double lengthMs);
  // The position heard, in ms of the file; a moving line.
  void SetPosition(double ms);
  double Position() const { return FPositionMs; }
  // The section; fromMs < 0: none. on: it loops (drawn brighter).
  void SetSection(double fromMs, double toMs, bool on);
  void SetMarkers(std::vector<TFlag> flags);
  // The lane under the waveform (for instance the chords); empty: no lane.
  void SetLane(std::vector<TSpan> spans);
  const std::vector<TSpan>& Lane() const { return FLane; }
  // Heard time per time of the file (1: the same; 1.25 at tempo -20 %): the
  // ruler shows the heard time beside the file's when it is not 1.
  void SetTimeScale(double heardPerSong);

  // The stretch shown, in ms of the file.
  double ViewFromMs() const { return FViewFromMs; }
  double ViewSpanMs() const { return FViewSpanMs; }
  void SetView(double fromMs, double spanMs);
  // Zooms by factor (> 1: in) keeping the time under x where it is.
  void ZoomAt(int x, double factor);
  // Follows the position heard: when the view shows less than the whole song
  // and the position leaves it, the view pages on.
  void SetFollow(bool on) { FFollow = on; }

  // The time at a column and the column of a time.
  double MsAt(double x) const;
  double XAt(double ms) const;

  // The flag under a point, or -1.
  int FlagAt(const QPoint& p) const;
  // The selected flag (a click on it selects it; Delete removes it), or -1.
  int SelectedFlag() const { return FSelectedFlag; }

  // Requests to the owner.
  std::function<void(double ms)> onSeek;
  std::function<void(double fromMs, double toMs)> onSection;
  std::function<void(int flag)> onRenameFlag;
  std::function<void(int flag)> onRemoveFlag;
  // A double-click away from the flags.
  std::function<void(double ms)> onDoubleClick;

  // Heights in pixels of the ruler, the flags' labels and the lane.
  static constexpr int kRulerHeight = 18;
  static constexpr int kFlagHeight = 14;
  static constexpr int kLaneHeight = 18;
  // A press this near a section's edge drags the edge; a press moved this far
  // is a drag, not a click.
  static constexpr int kEdgeGrip = 4;
  static constexpr int kDragStart = 4;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRect WaveRect() const;
  // Draws the waveform's columns into FWave when what they show changed.
  void UpdateWave();
  void DrawRuler(QPainter& p) const;
  void ClampView();

  const TWaveOverview* FOverview = nullptr;
  double FLengthMs = 0;
  double FPositionMs = 0;
  double FSectionFromMs = -1;
  double FSectionToMs = -1;
  bool FSectionOn = false;
  std::vector<TFlag> FFlags;
  std::vector<TSpan> FLane;
  double FTimeScale = 1.0;
  double FViewFromMs = 0;
  double FViewSpanMs = 0;
  bool FFollow = true;

  // The waveform drawn last and what it showed.
  QImage FWave;
  size_t FWaveReady = 0;
  double FWaveFromMs = -1;
  double FWaveSpanMs = -1;

  // Where the position line was painted last, in pixels.
  double FPaintedX = -1e9;

  // The mouse: what a press started.
  enum TDrag { dNone, dPending, dSelect, dEdgeFrom, dEdgeTo };
  TDrag FDrag = dNone;
  QPoint FPressAt;
  double FPressMs = 0;
  double FDragFromMs = -1;
  double FDragToMs = -1;
  int FSelectedFlag = -1;
};

}  // namespace tvx
