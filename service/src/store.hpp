// The service's storage: one SQLite file holding the settings, the templates and the records of
// edit statistics, word reports and feedback. Every value reaches SQL as a bound parameter.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace kalemo::service {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Settings {
    std::string pilot;
    bool paylasim = true;
    bool onay_soruldu = false;
};

struct Template {
    std::string id;
    std::string brans;
    std::string baslik;
    std::string metin;
};

struct CopyRecord {
    std::string yol;
    long long delivered_words = 0;
    long long final_words = 0;
    long long changed_words = 0;
};

struct Feedback {
    std::string tur;
    std::string mesaj;
    std::string iletisim;
    bool teknik = false;
    std::string teknik_bilgi;
};

struct RecordCounts {
    long long copies = 0;
    long long reports = 0;
    long long feedback = 0;
};

class Store {
public:
    explicit Store(const std::filesystem::path& file);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    Settings settings();
    void save_settings(const std::string& pilot, bool paylasim);

    // In branch order of `branches`, then in the order they were created.
    std::vector<Template> templates(const std::vector<std::string>& branches);
    // A new template when `id` is empty; false when an existing id was given but is unknown.
    bool save_template(std::string& id, const std::string& brans, const std::string& baslik, const std::string& metin);
    bool delete_template(const std::string& id);

    void add_copy(const CopyRecord& record);
    void add_report(const std::string& wrong, const std::string& right);
    void add_feedback(const Feedback& feedback);
    RecordCounts counts();

private:
    sqlite3* db_ = nullptr;
};

}  // namespace kalemo::service
