// Qt's QMovie over a QBuffer on the same bytes (no copy), stepped by hand
// instead of by its timer. Qt's GIF reader hands out ARGB32 images and
// QMovie keeps each frame as a QPixmap (ARGB32 premultiplied on the raster
// back end); presenting paints it with QPainter into an RGB32 image.

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QMovie>
#include <QPainter>
#include <QPixmap>

#include <cstdlib>
#include <memory>

#include "bench/peers/Peers.h"

namespace anigif::peers {

void InitQt(int argc, char** argv) {
    // QPixmap needs a GUI application; no display is wanted, even where
    // the shown players have one.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = argc;
    static QGuiApplication app(qtArgc, argv);
}

namespace {

class QMoviePeer final : public Peer {
public:
    QMoviePeer(const Input& input, bool cacheAll)
        : input_(input), cacheAll_(cacheAll), surface_(input.screenWidth, input.screenHeight, QImage::Format_RGB32) {}
    ~QMoviePeer() override { Unload(); }

    bool Load(bool) override {
        Unload();
        data_ = QByteArray::fromRawData(reinterpret_cast<const char*>(input_.bytes), static_cast<qsizetype>(input_.size));
        buffer_ = std::make_unique<QBuffer>(&data_);
        buffer_->open(QIODevice::ReadOnly);
        movie_ = std::make_unique<QMovie>(buffer_.get(), QByteArray("gif"));
        movie_->setCacheMode(cacheAll_ ? QMovie::CacheAll : QMovie::CacheNone);
        if (!movie_->jumpToNextFrame()) return false;
        image_ = movie_->currentImage();
        return !image_.isNull();
    }

    bool ComposeNext() override {
        if (!Advance()) return false;
        image_ = movie_->currentImage();
        return !image_.isNull();
    }

    void Present() override {
        QPainter p(&surface_);
        p.fillRect(surface_.rect(), QColor::fromRgb(kBackground));
        p.drawImage(0, 0, image_);
    }

    // What a widget showing the movie does on each frame: paint the pixmap.
    bool PlayNext() override {
        if (!Advance()) return false;
        QPainter p(&surface_);
        p.fillRect(surface_.rect(), QColor::fromRgb(kBackground));
        p.drawPixmap(0, 0, movie_->currentPixmap());
        return true;
    }

    const uint8_t* SurfaceBits() const override { return surface_.constBits(); }
    int SurfaceWidth() const override { return surface_.width(); }
    int SurfaceHeight() const override { return surface_.height(); }
    std::size_t SurfaceStride() const override { return static_cast<std::size_t>(surface_.bytesPerLine()); }

private:
    // The next frame, and frame 1 again after the last: a stream without a
    // loop count ends, and the movie rewinds only when asked.
    bool Advance() {
        if (movie_->jumpToNextFrame()) return true;
        return movie_->jumpToFrame(0);
    }

    void Unload() {
        movie_.reset();
        buffer_.reset();
        image_ = QImage();
    }

    Input input_;
    bool cacheAll_;
    QByteArray data_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QMovie> movie_;
    QImage image_;
    QImage surface_;
};

}  // namespace

std::unique_ptr<Peer> MakeQMoviePeer(const Input& input, bool cacheAll) {
    return std::make_unique<QMoviePeer>(input, cacheAll);
}

}  // namespace anigif::peers
