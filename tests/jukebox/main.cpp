// Runs the jukebox test classes: all of them, or the one named first.
// With --shuffle[=SEED] the classes and the test functions within each run
// in an order drawn from SEED (printed), to show that no test leans on
// another having run before it.
#include <QApplication>
#include <QMetaMethod>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

QObject* newLogicTest();
QObject* newTextAndShapeTest();
QObject* newWindowTest();
QObject* newProgramTest();
QObject* newRobustnessTest();
QObject* newDriveSearchTest();
QObject* newDesktopTest();
QObject* newTrackTagsTest();

namespace {

// The test functions of a class: its private slots, less the set-up and
// clean-up slots and the data functions.
std::vector<QByteArray> testFunctions(const QObject& test) {
  std::vector<QByteArray> names;
  const QMetaObject* meta = test.metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    const QByteArray name = method.name();
    const bool housekeeping = name == "init" || name == "cleanup" || name == "initTestCase" ||
                              name == "cleanupTestCase" || name.endsWith("_data");
    if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private &&
        method.parameterCount() == 0 && !housekeeping) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  struct Suite {
    const char* name;
    QObject* (*make)();
  };
  std::vector<Suite> suites{{"logic", newLogicTest},           {"text_and_shape", newTextAndShapeTest},
                            {"window", newWindowTest},         {"program", newProgramTest},
                            {"robustness", newRobustnessTest}, {"drives", newDriveSearchTest},
                            {"desktop", newDesktopTest},       {"tags", newTrackTagsTest}};
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  std::vector<char*> arguments{argv[0]};
  std::optional<std::mt19937::result_type> shuffleSeed;
  for (int i = only ? 2 : 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shuffle") == 0) {
      shuffleSeed = std::random_device()();
    } else if (std::strncmp(argv[i], "--shuffle=", 10) == 0) {
      shuffleSeed = static_cast<std::mt19937::result_type>(std::stoul(argv[i] + 10));
    } else {
      arguments.push_back(argv[i]);
    }
  }
  std::mt19937 order(shuffleSeed.value_or(0));
  if (shuffleSeed) {
    std::printf("jukebox_tests: shuffled with --shuffle=%lu\n", static_cast<unsigned long>(*shuffleSeed));
    std::shuffle(suites.begin(), suites.end(), order);
  }
  int failures = 0;
  for (const Suite& suite : suites) {
    if (only && std::strcmp(only, suite.name) != 0) continue;
    std::unique_ptr<QObject> test(suite.make());
    std::vector<QByteArray> functions;
    std::vector<char*> suiteArguments = arguments;
    if (shuffleSeed && arguments.size() == 1) {
      functions = testFunctions(*test);
      std::shuffle(functions.begin(), functions.end(), order);
      for (QByteArray& name : functions) suiteArguments.push_back(name.data());
    }
    failures += QTest::qExec(test.get(), static_cast<int>(suiteArguments.size()), suiteArguments.data());
  }
  return failures == 0 ? 0 : 1;
}
