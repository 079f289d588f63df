#include "home/ExternalLinkServiceImpl.h"

std::shared_ptr<ExternalLinkServiceImpl> ExternalLinkServiceImpl::sharedInstance() {
    static auto* instance = new std::shared_ptr<ExternalLinkServiceImpl>(new ExternalLinkServiceImpl());
    return *instance;
}

void ExternalLinkServiceImpl::setLink(const std::string& link) {
    std::lock_guard lock(mutex_);
    link_ = link;
}

std::optional<std::string> ExternalLinkServiceImpl::getLink() {
    std::lock_guard lock(mutex_);
    return link_;
}

void ExternalLinkServiceImpl::clear() {
    std::lock_guard lock(mutex_);
    link_ = std::string();
}
