// Number texts, the window's outline and its measures.
#include "jukebox/number_text.h"
#include "jukebox/window_shape.h"

#include <QTest>

class TextAndShapeTest : public QObject {
  Q_OBJECT
 private slots:
  void numberText();
  void leadingNumber();
  void outlineScaled_data();
  void outlineScaled();
  void outlineShape();
};

// Expects a leading space for zero and positive values and a minus sign otherwise, no zero before
// the point (0.75 gives " .75"), at most seven significant digits (215/60 gives " 3.583333") and
// an exponent form for large values (1e7 gives " 1E+07").
void TextAndShapeTest::numberText() {
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{1.25f, " 1.25"}, Case{0.75f, " .75"}, Case{7965.0f, " 7965"}, Case{-0.5f, "-.5"},
                        Case{0.0f, " 0"}, Case{215.0f / 60, " 3.583333"}, Case{-150.0f, "-150"},
                        Case{1.0e7f, " 1E+07"}, Case{0.0001f, " .0001"}}) {
    QCOMPARE(jukebox::numberText(c.value), QString::fromLatin1(c.text));
  }
  // The integer arguments must follow the same sign rule as the floats.
  QCOMPARE(jukebox::numberText(12), " 12");
  QCOMPARE(jukebox::numberText(-1), "-1");
}

// Expects spaces to be skipped even between digits ("  12 34x" gives 1234), reading to stop at the
// first other character, an exponent to be accepted, and text with no number to give 0.
void TextAndShapeTest::leadingNumber() {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : {Case{" 1500", 1500}, Case{"-37.5", -37.5}, Case{"  12 34x", 1234}, Case{"abc", 0},
                        Case{"", 0}, Case{"1.5E+2", 150}, Case{".25", 0.25}}) {
    QCOMPARE(jukebox::leadingNumber(QString::fromLatin1(c.text)), c.value);
  }
}

void TextAndShapeTest::outlineScaled_data() {
  QTest::addColumn<double>("twipsPerPixel");
  QTest::addColumn<int>("outerRight");      // polygon's right edge
  QTest::addColumn<int>("bottom");          // column and rectangle bottom
  QTest::addColumn<int>("rectangleRight");  // outside the rectangle
  // At 12 twips per pixel each measure is 15/12 = 1.25 times the one at 15: 324 gives 405, 198
  // gives 247.5 and 194 gives 242.5.
  QTest::newRow("15 twips per pixel") << 15.0 << 324 << 198 << 194;
  QTest::newRow("12 twips per pixel") << 12.0 << 405 << 248 << 242;  // 247.5 and 242.5 go to even
}

void TextAndShapeTest::outlineScaled() {
  QFETCH(double, twipsPerPixel);
  QFETCH(int, outerRight);
  QFETCH(int, bottom);
  QFETCH(int, rectangleRight);
  const auto outline = jukebox::scaledOutline(1, 1, 0, 0, twipsPerPixel, twipsPerPixel);
  QCOMPARE(outline.polygon.size(), 9);
  QCOMPARE(outline.polygon[1].x(), outerRight);
  QCOMPARE(outline.polygon[4].y(), bottom);
  // QRect::right() is the last pixel inside, so adding 1 gives the edge just outside, matching the
  // polygon's coordinates.
  QCOMPARE(outline.rectangle.right() + 1, rectangleRight);
  QCOMPARE(outline.rectangle.bottom() + 1, bottom);
  const QRegion region = jukebox::buildWindowRegion(1, 1, 0, 0, twipsPerPixel, twipsPerPixel);
  // The region built from the same arguments must reach exactly the polygon's right edge, so no
  // part of it sticks out further.
  QCOMPARE(region.boundingRect().right() + 1, outerRight);
  // Offsets move the whole outline.
  const auto moved = jukebox::scaledOutline(1, 1, 10, -5, twipsPerPixel, twipsPerPixel);
  QCOMPARE(moved.polygon[4], outline.polygon[4] + QPoint(10, -5));
}

void TextAndShapeTest::outlineShape() {
  // Uses 15 twips per pixel, as in the first data row, where the rectangle ends before x 194 and
  // the polygon before x 324.
  const QRegion region = jukebox::buildWindowRegion(1, 1, 0, 0, 15, 15);
  struct Case {
    QPoint point;
    bool inside;
    const char* where;
  };
  for (const Case& c :
       {Case{{10, 10}, true, "band"}, Case{{100, 150}, true, "list panel"},
        Case{{250, 150}, true, "right column"}, Case{{100, 69}, false, "gap below the band"},
        Case{{196, 150}, false, "gap beside the list panel"}, Case{{300, 90}, true, "inside the cut corner"},
        Case{{315, 95}, false, "outside the cut corner"}, Case{{310, 150}, false, "beside the column"}}) {
    QVERIFY2(region.contains(c.point) == c.inside, c.where);
  }
}

QObject* newTextAndShapeTest() { return new TextAndShapeTest; }

#include "text_and_shape_test.moc"
