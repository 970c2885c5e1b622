#include "cooc.h"

namespace cooc {

// English function words: articles, pronouns, auxiliary and modal verbs,
// prepositions, conjunctions, and the commonest adverbs and quantifiers.
// Content words (nouns, full verbs, adjectives) are left for the map.
const char* default_stopwords() {
  return "a\nabout\nabove\nafter\nagain\nagainst\nall\nalso\nam\nan\nand\nany\nare\nas\nat\n"
         "be\nbecause\nbeen\nbefore\nbeing\nbelow\nbetween\nboth\nbut\nby\n"
         "can\ncannot\ncould\n"
         "did\ndo\ndoes\ndoing\ndown\nduring\n"
         "each\neither\nelse\nevery\n"
         "few\nfor\nfrom\nfurther\n"
         "had\nhas\nhave\nhaving\nhe\nher\nhere\nhers\nherself\nhim\nhimself\nhis\nhow\n"
         "i\nif\nin\ninto\nis\nit\nits\nitself\n"
         "just\n"
         "may\nme\nmight\nmore\nmost\nmust\nmy\nmyself\n"
         "neither\nno\nnor\nnot\nnow\n"
         "of\noff\non\nonce\nonly\nor\nother\nought\nour\nours\nourselves\nout\nover\nown\n"
         "same\nshall\nshe\nshould\nso\nsome\nsuch\n"
         "than\nthat\nthe\ntheir\ntheirs\nthem\nthemselves\nthen\nthere\nthese\nthey\nthis\nthose\nthrough\n"
         "thus\nto\ntoo\n"
         "under\nuntil\nup\nupon\nus\n"
         "very\n"
         "was\nwe\nwere\nwhat\nwhen\nwhere\nwhether\nwhich\nwhile\nwho\nwhom\nwhose\nwhy\nwill\nwith\n"
         "within\nwithout\nwould\n"
         "yet\nyou\nyour\nyours\nyourself\nyourselves\n";
}

}  // namespace cooc
