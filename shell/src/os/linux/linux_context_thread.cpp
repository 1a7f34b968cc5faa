#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/startup.hpp"
#include "os/linux/linux_shell.hpp"

namespace kalemo::linux_os {

namespace {

struct Job {
    PageTable pages;
    ContextResult result;
};

void* build(void* data) {
    auto* job = static_cast<Job*>(data);
    job->result = build_context(job->pages);
    return nullptr;
}

}  // namespace

void fatal(std::string_view message) {
    std::cerr << message << std::endl;
    std::_Exit(fatal_exit_status);
}

Context build_context_on_thread(PageTable pages) {
    Job job{pages, {}};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, context_stack_size) != 0 ||
        pthread_create(&thread, &attr, build, &job) != 0) {
        fatal(context_thread_failed_line);
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.result.context) {
        fatal(context_failed_line(job.result.error));
    }
    return *job.result.context;
}

}  // namespace kalemo::linux_os
