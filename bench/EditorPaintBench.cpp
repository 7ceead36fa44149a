// Painting the editor while scrolling: the corpus's 1 MB mixed note with 100
// tables of 20 × 6 and 50 image lines (their images in the cache) added,
// styled as the editor styles it; the view is scrolled from top to bottom in
// 200-point steps and its 1200 × 800 viewport painted off screen at each step.
// Reports the median, the 99th percentile and the first and last screens in
// milliseconds (target: median under 4 ms, p99 under 10 ms, the last screen no
// slower than the first).
#include "BenchStore.h"
#include "Corpus.h"

#include "Appearance/EditorStyle.h"
#include "Clipper/ImageCache.h"
#include "Editor/MarkdownTextView.h"
#include "Markdown/MarkdownHighlighter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

QString table(int n)
{
    QStringList lines;
    QStringList header;
    for (int c = 0; c < 6; ++c) header.append(u"Column %1"_s.arg(c + 1));
    lines.append(u"| "_s + header.join(u" | "_s) + u" |"_s);
    lines.append(u"|---|---|:---:|---:|---|---|"_s);
    for (int r = 0; r < 19; ++r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c) {
            if ((r + c + n) % 7 == 0) cells.append(u"**bold %1**"_s.arg(r));
            else if ((r + c) % 5 == 0) cells.append(u"`code %1`"_s.arg(c));
            else if ((r * c) % 11 == 3) cells.append(u"[link](https://example.com/%1)"_s.arg(r));
            else cells.append(u"cell %1.%2 words"_s.arg(r).arg(c));
        }
        lines.append(u"| "_s + cells.join(u" | "_s) + u" |"_s);
    }
    return lines.join(u'\n');
}

struct Setup {
    QTemporaryDir dir;
    QWidget window;
    MarkdownTextView *view = nullptr;
    EditorStyle style;
    MarkdownHighlighter highlighter{style};
    QString text;

    Setup()
    {
        // Five pictures of photo size, each used by ten lines.
        QStringList images;
        for (int i = 0; i < 5; ++i) {
            QImage picture(1800 + 100 * i, 1200, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(60 * i, 120, 200));
            QPainter painter(&picture);
            painter.setBrush(QColor::fromHsv(60 * i + 30, 160, 120));
            painter.drawEllipse(picture.rect().adjusted(200, 300, -200, 200));
            painter.end();
            const QString path = dir.filePath(u"picture-%1.png"_s.arg(i));
            picture.save(path);
            images.append(path);
        }
        const QStringList paragraphs = QString::fromUtf8(bench::mixedNote(1024 * 1024, 7)).split(u"\n\n"_s);
        // Tables and image lines spread evenly between the note's paragraphs.
        QStringList parts;
        const qsizetype step = std::max<qsizetype>(1, paragraphs.size() / 150);
        int tables = 0, lines = 0;
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            parts.append(paragraphs[i]);
            if (i % step != step - 1) continue;
            if ((tables + lines) % 3 != 2 && tables < 100) parts.append(table(tables++));
            else if (lines < 50) parts.append(u"![picture]("_s + images[lines++ % 5] + u')');
        }
        while (tables < 100) parts.append(table(tables++));
        while (lines < 50) parts.append(u"![picture]("_s + images[lines++ % 5] + u')');
        text = parts.join(u"\n\n"_s);

        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new MarkdownTextView(&window);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(view);
        window.resize(1200, 800);
        window.show();
        view->applyAppearance(style, highlighter.typingAttributes());
        view->loadText(text);
        highlighter.imageSize = [](const QUrl &url) { return ImageCache::shared().imageSize(url); };
        highlight();
        // The images in the cache, then styled with their sizes.
        QElapsedTimer waited;
        waited.start();
        while (!highlighter.noImagesWaiting() && waited.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            highlight();
        }
        // Everything laid out, as it is once the editor has been idle a moment.
        while (!view->noteLayout()->isComplete()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    void highlight()
    {
        highlighter.tableWidth = std::max<qreal>(200, view->viewport()->width() - 2 * view->horizontalInset());
        view->resetFormats();
        view->applyHighlight(highlighter.highlight(view->noteText(), std::nullopt), {});
    }
};

Setup &setup()
{
    static Setup &s = bench::keep(new Setup);
    return s;
}

void BM_PaintWhileScrolling(benchmark::State &state)
{
    Setup &s = setup();
    QWidget *viewport = s.view->viewport();
    QImage canvas(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = s.view->verticalScrollBar();
    std::vector<double> times;
    int tablesDrawn = 0;
    for (auto _ : state) {
        times.clear();
        for (int y = 0; y <= bar->maximum(); y += 200) {
            bar->setValue(y);
            QElapsedTimer clock;
            clock.start();
            viewport->render(&canvas);
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    for (const MarkdownTable &t : s.view->tables) tablesDrawn += t.rendered;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["screens"] = double(times.size());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    state.counters["first_ms"] = times.front();
    state.counters["last_ms"] = times.back();
    state.counters["tables"] = tablesDrawn;
    state.counters["images"] = double(s.view->images.size());
    state.counters["chars"] = double(s.text.size());
}
BENCHMARK(BM_PaintWhileScrolling)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
