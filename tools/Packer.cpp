// The packer's library; filled in with the packer itself.
