// fixtures::Program for the QtTest suites: command lines from Qt's texts,
// and what a program wrote as text.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace fixtures {

inline std::vector<std::string> commandLine(const QString& program, const QStringList& arguments = {}) {
  std::vector<std::string> argv{program.toStdString()};
  for (const QString& argument : arguments) argv.push_back(argument.toStdString());
  return argv;
}

// Bytes a program wrote, read in the locale's encoding.
inline QString localText(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace fixtures
