// The recording engine in the engine slot for the nesting module's tests: each engine the module
// opens is set up by the test and leaves its record in a log the test keeps (the module owns and
// deletes its engines).
#pragma once
#include "modules/postprocess/nest/NestEngine.h"
#include "support/RecordingNestEngine.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSpyEngine : public CRecordingNestEngine {
public:
    struct KLog {
        std::vector<std::vector<std::string>> runs;   // the calls of every engine, in order
        std::function<void(CSpyEngine&)> setUp;       // called for each new engine
        std::function<void(CSpyEngine&)> onNest;      // called at the start of NNestOrder
        int engines = 0;

        std::vector<std::string> All() const
        {
            std::vector<std::string> out;
            for (const auto& r : runs)
                out.insert(out.end(), r.begin(), r.end());
            return out;
        }
    };

    explicit CSpyEngine(KLog& log) : m_Log(log) {}
    ~CSpyEngine() override { m_Log.runs.push_back(m_Calls); }

    int NNestOrder() override
    {
        if (m_Log.onNest)
            m_Log.onNest(*this);
        return CRecordingNestEngine::NNestOrder();
    }

    // Installs the spy in the engine slot for the life of the object.
    class CInstall {
    public:
        explicit CInstall(KLog& log)
        {
            knest::SetEngineFactory([&log]() -> std::unique_ptr<knest::INestEngine> {
                auto e = std::make_unique<CSpyEngine>(log);
                ++log.engines;
                if (log.setUp)
                    log.setUp(*e);
                return e;
            });
        }
        ~CInstall() { knest::SetEngineFactory(nullptr); }
    };

private:
    KLog& m_Log;
};
