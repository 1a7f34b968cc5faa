/*
 * Holds a fixed table of Turkish clinical texts, each with the words to be shown as uncertain and
 * those shown as corrected.
 */
#include "dictations.hpp"

namespace kalemo::service {

// The table is built on the first call and lives until the program ends, so the span and the views
// into string literals stay valid for callers. Either word list may be empty, as in the last
// entry. Words must be spelt exactly as in the text, including case and Turkish letters.
std::span<const Dictation> dictations() {
    // Every uncertain or corrected word occurs in its text, so the page can mark it.
    static const std::vector<Dictation> list = {
        {"Hasta iki gündür devam eden göğüs ağrısı ve nefes darlığı şikayetiyle acil servise başvurdu. "
         "Ağrı sol kola yayılıyor.",
         {"yayılıyor"},
         {"darlığı"}},
        {"Tansiyon 150/95, nabız 102, ateş 38,4 derece ölçüldü. Akciğer seslerinde bilateral ral duyuldu.",
         {"ral"},
         {"bilateral"}},
        {"Karın muayenesinde sağ alt kadranda hassasiyet ve rebound pozitif saptandı, apandisit ön tanısıyla "
         "genel cerrahiye danışıldı.",
         {"rebound"},
         {"apandisit"}},
        {"Bilinen diyabetes mellitus ve hipertansiyon tanıları mevcut, metformin ve ramipril kullanıyor.",
         {"ramipril"},
         {"mellitus"}},
        {"EKG'de sinüs ritmi izlendi, ST segment değişikliği yok; troponin değeri normal sınırlarda.",
         {"troponin"},
         {"segment"}},
        {"Üç gündür süren öksürük, balgam ve halsizlik tarifliyor. Akciğer grafisinde sağ alt zonda "
         "infiltrasyon görüldü.",
         {"infiltrasyon", "balgam"},
         {"zonda"}},
        {"Hastaya parasetamol 500 miligram günde üç kez ve bol sıvı alımı önerildi.", {"parasetamol"}, {"miligram"}},
        {"Hasta kontrol amacıyla bir hafta sonra poliklinikte tekrar değerlendirilecek.", {}, {"poliklinikte"}},
    };
    return list;
}

}  // namespace kalemo::service
