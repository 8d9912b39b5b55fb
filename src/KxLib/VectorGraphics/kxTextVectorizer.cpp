/*
 * Gives the CreateVectorizer hook a callable default that answers null.
 */
#include "kxTextVectorizer.h"

namespace {

TVectorizer* NoVectorizer() { return nullptr; }

}  // namespace

TCreateVectorizerFunc CreateVectorizer = nullptr;

void kxTextVectorizerInitialize() { CreateVectorizer = NoVectorizer; }
