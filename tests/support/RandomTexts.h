// Random texts for comparisons of a fast number reader with the slow one it stands for.
#pragma once
#include <QString>
#include <random>

// `length` characters: half of the time a plain decimal in the making (digits, a '.' now and
// then, a leading '-' sometimes), else characters drawn from `alphabet`.
inline QString RandomNumberText(std::mt19937& random, int length, const QString& alphabet)
{
    QString text;
    const bool plain = random() % 2;
    for (int i = 0; i < length; ++i) {
        if (plain)
            text += i == 0 && random() % 4 == 0 ? QLatin1Char('-')
                    : random() % 8 == 0         ? QLatin1Char('.')
                                                : QLatin1Char(char('0' + random() % 10));
        else
            text += alphabet[int(random() % unsigned(alphabet.size()))];
    }
    return text;
}
