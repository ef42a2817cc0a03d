// Runs the jukebox test classes: all of them, or the one named first.
#include <QApplication>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

QObject* newLogicTest();
QObject* newTextAndShapeTest();
QObject* newWindowTest();
QObject* newProgramTest();
QObject* newRobustnessTest();

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  struct Suite {
    const char* name;
    QObject* (*make)();
  };
  const Suite suites[] = {{"logic", newLogicTest},
                          {"text_and_shape", newTextAndShapeTest},
                          {"window", newWindowTest},
                          {"program", newProgramTest},
                          {"robustness", newRobustnessTest}};
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  std::vector<char*> arguments{argv[0]};
  for (int i = only ? 2 : 1; i < argc; ++i) arguments.push_back(argv[i]);
  int failures = 0;
  for (const Suite& suite : suites) {
    if (only && std::strcmp(only, suite.name) != 0) continue;
    std::unique_ptr<QObject> test(suite.make());
    failures += QTest::qExec(test.get(), static_cast<int>(arguments.size()), arguments.data());
  }
  return failures == 0 ? 0 : 1;
}
