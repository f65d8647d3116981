#pragma once

#include <QByteArray>
#include <QString>
#include <cctype>
#include <gtest/gtest.h>
#include <string>

// Readable names of parameterised cases, as CTest lists them: the case number
// and the case's own label reduced to letters, digits and '_'. The label is
// the first of the fields name, what, title, part, file, script, target, chosen,
// format or text that the case has, else the case's printed form (its PrintTo).
namespace case_name_detail {
inline std::string Text(const char* s) {
    return s ? s : "";
}
inline std::string Text(const std::string& s) {
    return s;
}
inline std::string Text(const QString& s) {
    return s.toStdString();
}
inline std::string Text(const QByteArray& s) {
    return s.toStdString();
}

template <class T> std::string Label(const T& p) {
    if constexpr (requires { Text(p.name); })
        return Text(p.name);
    else if constexpr (requires { Text(p.what); })
        return Text(p.what);
    else if constexpr (requires { Text(p.title); })
        return Text(p.title);
    else if constexpr (requires { Text(p.part); })
        return Text(p.part);
    else if constexpr (requires { Text(p.file); })
        return Text(p.file);
    else if constexpr (requires { Text(p.script); })
        return Text(p.script);
    else if constexpr (requires { Text(p.target); })
        return Text(p.target);
    else if constexpr (requires { Text(p.chosen); })
        return Text(p.chosen);
    else if constexpr (requires { Text(p.format); })
        return Text(p.format);
    else if constexpr (requires { Text(p.text); })
        return Text(p.text);
    else
        return ::testing::PrintToString(p);
}
} // namespace case_name_detail

struct CaseName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        const std::string label = case_name_detail::Label(info.param);
        std::string name = std::to_string(info.index);
        bool gap = true;
        for (unsigned char ch : label) {
            if (name.size() >= 48) break;
            if (std::isalnum(ch)) {
                if (gap) name += '_';
                name += char(ch);
                gap = false;
            } else {
                gap = true;
            }
        }
        return name;
    }
};
